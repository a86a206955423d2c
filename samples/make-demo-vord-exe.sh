#!/usr/bin/env bash
# Writes a demo VORD.EXE to try the installer on: a made-up file of 32000
# bytes, not a program. It holds the two things the installer changes:
#   - the default-language record .NL (the bytes 03 2E 4E 4C 00) at offset
#     1000;
#   - a character table of 256 bytes, the byte for each code the code itself,
#     from offset 29870; the byte for code 130 is at offset 30000 (the table's
#     marker, the codes 130 to 134, starts there).
# Everything else is a line of text that says what the file is.
#
#   samples/make-demo-vord-exe.sh FILE
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 FILE" >&2
  exit 2
fi

size=32000
record=1000
table=$((30000 - 130))

# filler N: the first N bytes of the note, repeated.
filler() {
  local note='Demo VORD.EXE, made up to try vord-install on; not a program. '
  local text=$note
  while ((${#text} < $1)); do text+=$note; done
  printf '%s' "${text:0:$1}"
}

{
  filler "$record"
  printf '\003.NL\000'
  filler $((table - record - 5))
  for ((code = 0; code < 256; code++)); do
    printf "\\$(printf '%03o' "$code")"
  done
  filler $((size - table - 256))
} > "$1"
