#!/usr/bin/env bash
# Rebuilds samples/PROSE.TXT from Debian's German and Spanish fortune files.
# The result is committed, so this only needs to run when the sample changes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=$here/PROSE.TXT
dir=/usr/share/games/fortunes

sources=(
  "$dir/de/witze.u8"
  "$dir/es/sabiduria.fortunes.u8"
  "$dir/es/sentimientos.fortunes.u8"
)

missing=()
for f in "${sources[@]}"; do [[ -r $f ]] || missing+=("$f"); done
if ((${#missing[@]})); then
  pkgs=(fortunes-de fortunes-es)
  if [[ $(id -u) -eq 0 ]]; then
    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${pkgs[@]}"
  else
    echo "make-sample.sh: install ${pkgs[*]} first (apt-get install ${pkgs[*]})" >&2
    exit 1
  fi
fi

# UTF-8 in, code page 437 out:
#  - CRs and control characters other than tab and LF go (no stray Ctrl-Z),
#  - the fortune separator "%" becomes a blank line between paragraphs,
#  - iconv transliterates what code page 437 lacks (dashes, curly quotes, ...)
#    and drops what it cannot transliterate,
#  - tabs become spaces, lines are folded at word boundaries to 200 bytes,
#  - every line ends in CR LF.
cat "${sources[@]}" \
  | tr -d '\000-\010\013-\037\177' \
  | sed 's/^%$//; s/[[:space:]]*$//' \
  | LC_ALL=C.UTF-8 iconv -c -f UTF-8 -t CP437//TRANSLIT \
  | LC_ALL=C expand -t 8 \
  | LC_ALL=C fold -s -w 200 \
  | LC_ALL=C sed 's/ *$//; s/$/\r/' \
  > "$out.tmp"
mv "$out.tmp" "$out"

echo "$out: $(wc -c < "$out") bytes, $(wc -l < "$out") lines"
