#!/usr/bin/env bash
# The word rules as the README's "What counts as a word" and the manual page
# VORD-S(1) show them: both hold the same `words` function and the same
# examples, and each example, run with the built sorter, prints what the
# README says it prints.
#   readme_words_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1 source_dir=$2
# shellcheck source=tests/shell/scratch.sh
source "$(dirname "$0")/scratch.sh"
export LC_ALL=C

# The README's section under the heading $1, without the heading.
section() {
  awk -v heading="$1" '$0 == heading { on = 1; next } /^## / { on = 0 } on' "$source_dir/README.md"
}

# From lines of text on stdin: the `words` function (from "words() (" to the
# first line that is only ")"), then the examples, each "$ words ..." with
# the line after it; all without the indentation of the function's first
# line.
shown() {
  awk '
    !indent && /^ *words\(\) \($/ { indent = substr($0, 1, index($0, "w") - 1) }
    indent && index($0, indent) == 1 { line = substr($0, length(indent) + 1) }
    !indent || index($0, indent) != 1 { next }
    line == "words() (" { function_lines = 1 }
    function_lines { print line; if (line == ")") function_lines = 0; next }
    line ~ /^\$ words / { print line; getline; print substr($0, length(indent) + 1) }'
}

section "## What counts as a word" | shown > "$scratch/readme.txt"
groff -man -Tutf8 -P-cbou "$source_dir/man/VORD-S.1" | shown > "$scratch/man.txt"
grep -q '^\$ words ' "$scratch/readme.txt" || fail "no examples found in the README"
if ! diff -u "$scratch/readme.txt" "$scratch/man.txt" >&2; then
  fail "the README and VORD-S(1) show the word rules differently (above)"
fi

VORD=$build/VORD-S
definition=$(sed -n '/^words() ($/,/^)$/p' "$scratch/readme.txt")
eval "$definition"
mkdir "$scratch/work"
cd "$scratch/work"
status=0
while IFS= read -r command && IFS= read -r expected; do
  [[ $command == '$ words '* ]] || continue
  actual=$(eval "${command#\$ }")
  if [[ $actual != "$expected" ]]; then
    printf '%s\n  README: %s\n  VORD-S: %s\n' "$command" "$expected" "$actual" >&2
    status=1
  fi
done < <(sed '/^words() ($/,/^)$/d' "$scratch/readme.txt")
exit "$status"
