#!/usr/bin/env bash
# The rule that tells Latin-1 from code page 437 (platform/text_watch.h), on
# real texts: Debian's word lists and prose of five languages, each converted
# from UTF-8 to code page 437, to Latin-1 (ISO-8859-1) and to Windows-1252,
# and the texts that are code page 437 already (the sample, and the bench
# corpus and word lists where bench/run.sh has made them). Each text is
# sorted at Depth 1; a text in code page 437 must get no note on its code,
# one in Latin-1 or Windows-1252 the note that it looks like Latin-1 or
# Windows-1252. Prints a line per text and the counts; exits 1 on a false
# or a missing note.
#
#   bench/encoding_rule.sh [SORTER]   default: build/VORD-S (./build.sh sample)
#
# BENCH_WORK is the work folder (default bench/work), as for bench/run.sh;
# the texts go to its folder encoding/, made anew each time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_WORK:-$root/bench/work}
sorter=${1:-$root/build/VORD-S}
[[ -x $sorter ]] || { echo "encoding_rule.sh: no sorter at $sorter (./build.sh sample makes it)" >&2; exit 2; }
sorter=$(cd "$(dirname "$sorter")" && pwd)/$(basename "$sorter")
"$root/build.sh" deps encoding >&2

texts=$work/encoding
rm -rf "$texts"
mkdir -p "$texts/run"
export LC_ALL=C.UTF-8

# The UTF-8 sources: a word list and prose for each language.
fortunes() { find "$@" -maxdepth 1 -type f ! -name '*.dat' ! -name '*.u8' | sort | xargs cat; }
cat /usr/share/dict/ngerman > "$texts/words-de.u8"
cat /usr/share/dict/spanish > "$texts/words-es.u8"
cat /usr/share/dict/french > "$texts/words-fr.u8"
cat /usr/share/dict/dutch > "$texts/words-nl.u8"
cat /usr/share/dict/american-english > "$texts/words-en.u8"
fortunes /usr/share/games/fortunes/de > "$texts/prose-de.u8"
fortunes /usr/share/games/fortunes/es > "$texts/prose-es.u8"
fortunes /usr/share/games/fortunes > "$texts/prose-en.u8"
# No French or Dutch fortunes in Debian: their manual pages, as they stand.
find /usr/share/man/fr -name '*.gz' | sort | xargs zcat > "$texts/prose-fr.u8"
find /usr/share/man/nl -name '*.gz' | sort | xargs zcat > "$texts/prose-nl.u8"

# name|file|code: code 437 must get no note on its code, LATIN1 and
# WINDOWS-1252 one.
list=()
for source in "$texts"/*.u8; do
  name=$(basename "$source" .u8)
  for code in CP437 LATIN1 WINDOWS-1252; do
    iconv -c -f UTF-8 -t "$code//TRANSLIT" < "$source" > "$texts/$name.$code" || true
    list+=("$name|$texts/$name.$code|$code")
  done
done
list+=("sample|$root/samples/PROSE.TXT|CP437")
for file in corpus-100M.txt wordlists.txt; do
  [[ -f $work/$file ]] && list+=("bench ${file%.txt}|$work/$file|CP437")
done

false_notes=0 missed=0 cp437=0 latin1=0
printf '%-20s %-13s %11s  %s\n' text code bytes "note on its code"
for entry in "${list[@]}"; do
  IFS='|' read -r name file code <<< "$entry"
  status=0
  notes=$(cd "$texts/run" && "$sorter" "$file" 1 2>&1 > /dev/null < /dev/null) || status=$?
  ((status == 0)) || { echo "encoding_rule.sh: $sorter $file 1 ended with $status: $notes" >&2; exit 1; }
  note=$(grep -o 'looks like [^,;]*' <<< "$notes" | head -n 1 || true)
  if [[ $code == CP437 ]]; then
    cp437=$((cp437 + 1))
    [[ -z $note ]] || { false_notes=$((false_notes + 1)); note="$note   <- false note"; }
  else
    latin1=$((latin1 + 1))
    [[ $note == "looks like Latin-1"* || $note == "looks like Windows-1252"* ]] \
      || { missed=$((missed + 1)); note="${note:-none}   <- missed"; }
  fi
  printf '%-20s %-13s %11d  %s\n' "$name" "$code" "$(stat -c %s "$file")" "${note:-none}"
done
echo
echo "false notes on code page 437: $false_notes of $cp437 texts"
echo "notes missed on Latin-1 and Windows-1252: $missed of $latin1 texts"
rm -rf "$texts/run"
((false_notes == 0 && missed == 0))
