#!/usr/bin/env bash
# The manual pages render without a single warning: groff with every warning
# on, for a terminal. They are plain ASCII (groff escapes for the rest), so
# that they render without a preprocessor for the encoding. Their sections
# are those that man-pages(7) lists, in its order, and each page has at least
# the ones a command's page needs.
#   man_pages_test.sh SOURCE_DIR
set -euo pipefail

source_dir=$1
# man-pages(7)'s sections, in its order.
order='NAME LIBRARY SYNOPSIS CONFIGURATION DESCRIPTION OPTIONS EXIT_STATUS RETURN_VALUE ERRORS
ENVIRONMENT FILES VERSIONS ATTRIBUTES STANDARDS NOTES CAVEATS BUGS EXAMPLES AUTHORS REPORTING_BUGS
COPYRIGHT SEE_ALSO'
needed='NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS BUGS COPYRIGHT SEE_ALSO'
status=0
for page in "$source_dir"/man/*.1; do
  if LC_ALL=C grep -n '[^[:print:][:space:]]' "$page"; then
    echo "man_pages_test: $page: bytes outside ASCII (above)" >&2
    status=1
  fi
  warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
  if [[ -n $warnings ]]; then
    printf '%s\n' "$warnings" >&2
    echo "man_pages_test: $page: groff warns (above)" >&2
    status=1
  fi
  # The page's sections, each as its place in man-pages(7)'s order.
  sections=$(sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$page" | tr ' ' _)
  last=0
  for section in $sections; do
    place=$(tr -s ' \n' '\n\n' <<< "$order" | grep -nx "$section" | cut -d: -f1 || true)
    if [[ -z $place ]]; then
      echo "man_pages_test: $page: section ${section//_/ } is not one of man-pages(7)" >&2
      status=1
    elif ((place <= last)); then
      echo "man_pages_test: $page: section ${section//_/ } out of man-pages(7)'s order" >&2
      status=1
    else
      last=$place
    fi
  done
  for section in $needed; do
    grep -qx "$section" <<< "$sections" || { echo "man_pages_test: $page: no ${section//_/ }" >&2; status=1; }
  done
done
exit "$status"
