#!/usr/bin/env bash
# Inputs shaped to keep the sorter's second pass busy: groups too big for its
# memory, replayed one letter further again and again.
#
#   bench/shapes.sh NAME BYTES OUT    writes the shape NAME, about BYTES long
#   bench/shapes.sh list              names the shapes
#
# The shapes (words of a-z, six to a line, so that lines stay under 255
# characters; CR LF line ends):
#   shared37  every word shares its first 37 letters, the 38th varies
#   peel      words along one 38-letter stem: each leaves it at a random
#             letter, so a few words peel off the group at every position
#   rare      as shared37, with a short word of the stem now and then
#   abac      ab?????? and ac?????? alternating (sibling buckets, each
#             larger than memory, of mixed keys)
#   apos      runs of 300000 ab'cd, each ended by one ab (bucket '@' with
#             runs of different group prefixes longer than a read buffer)
#   prose     the sample text of samples/, repeated
# The same NAME and BYTES always give the same file.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

shapes="shared37 peel rare abac apos prose"

# awk with a fixed random sequence (a Lehmer generator, exact in doubles),
# so that every awk gives the same words.
generate() { # NAME BYTES
  awk -v shape="$1" -v bytes="$2" '
    function rnd(n) { seed = (seed * 16807) % 2147483647; return seed % n }
    function letter() { return substr(abc, rnd(26) + 1, 1) }
    function emit(w) {
      line = line (count % 6 ? " " : "") w
      if (++count % 6 == 0) { printf "%s\r\n", line; total += length(line) + 2; line = "" }
    }
    BEGIN {
      seed = 12345
      abc = "abcdefghijklmnopqrstuvwxyz"
      stem = "thequickbrownfoxjumpsoverthelazydogsxy"  # 38 letters
      while (total < bytes) {
        if (shape == "shared37") {
          emit(substr(stem, 1, 37) letter())
        } else if (shape == "peel") {
          n = rnd(2) ? 38 : 2 + rnd(36)
          emit(substr(stem, 1, n - 1) letter())
        } else if (shape == "rare") {
          if (rnd(1000) == 0) emit(substr(stem, 1, 2 + rnd(30)))
          else emit(substr(stem, 1, 37) letter())
        } else if (shape == "abac") {
          w = (count % 2 ? "ac" : "ab")
          for (i = 0; i < 6; i++) w = w letter()
          emit(w)
        } else if (shape == "apos") {
          emit(count % 300001 == 300000 ? "ab" : "ab'\''cd")
        } else {
          exit 2
        }
      }
      if (line != "") printf "%s\r\n", line
    }'
}

case ${1:-} in
  list) echo "$shapes" ;;
  prose)
    bytes=$2 out=$3
    : > "$out"
    while (($(stat -c %s "$out") < bytes)); do cat "$root/samples/PROSE.TXT" >> "$out"; done
    ;;
  shared37|peel|rare|abac|apos) generate "$1" "$2" > "$3" ;;
  *)
    echo "usage: $0 list | NAME BYTES OUT (NAME: $shapes)" >&2
    exit 2
    ;;
esac
