#!/usr/bin/env bash
# The manual pages render without a single warning: groff with every warning
# on, for a terminal. They are plain ASCII (groff escapes for the rest), so
# that they render without a preprocessor for the encoding.
#   man_pages_test.sh SOURCE_DIR
set -euo pipefail

source_dir=$1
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
done
exit "$status"
