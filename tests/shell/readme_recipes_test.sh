#!/usr/bin/env bash
# The README's recipes, each code block of its "Recipes" section run as
# written, in order, in a scratch folder, by a user in the C locale, with
# VORD set to the built sorter (the blocks' own `VORD=` lines set it for a
# reader). Each block must succeed and leave non-empty every file it writes
# to; then what they made is checked. The same for the block of its "Quick
# start", but for its build command, with the built sorter for build/VORD-S
# and a text of the scratch folder for ~/notes.txt.
#   readme_recipes_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1 source_dir=$2
# shellcheck source=tests/shell/scratch.sh
source "$(dirname "$0")/scratch.sh"
export LC_ALL=C

# blocks SECTION: the code blocks of the README's section SECTION, without
# their indentation, each ended by a line holding a NUL.
blocks() {
  awk -v section="## $1" '
    $0 == section { on = 1; next }
    /^## / { on = 0 }
    !on { next }
    /^    / { print substr($0, 5); inside = 1; next }
    /^$/ && inside { next }
    inside { printf "%c\n", 0; inside = 0 }
    END { if (inside) printf "%c\n", 0 }' "$source_dir/README.md"
}
blocks Recipes > "$scratch/blocks"

# A UTF-8 text with a byte that is not UTF-8 in its fourth line.
notes() {
  printf '%s\n' 'Łódź ist größer als Kraków, sagt Zoë.' 'Œuvre complète: naïve café, déjà vu.' \
    'Łódź Łódź Kraków'
  printf 'one byte \xff is no UTF-8\nthe last line\n'
}
work=$scratch/work
mkdir "$work"
cp "$source_dir/samples/PROSE.TXT" "$work/BIG.TXT"
notes > "$work/notes.txt"
printf 'caf\xe9 Z\xfcrich stra\xdfe\n' > "$work/latin1.txt"
printf 'first part\r\n\032second part\r\n' > "$work/CHANGES.TXT"

blocks=0
while IFS= read -r -d '' block; do
  block=${block#$'\n'}
  block=$(grep -v '^VORD=' <<< "$block" || true)
  [[ -n $block ]] || continue
  blocks=$((blocks + 1))
  if ! (cd "$work" && env -u LC_ALL LANG=C VORD="$build/VORD-S" \
          bash -euo pipefail -c "$block" > "$scratch/out.$blocks" 2>&1); then
    printf '%s\n' "$block" >&2
    tail -n 20 "$scratch/out.$blocks" >&2
    fail "recipe $blocks failed (above)"
  fi
  for file in $(grep -oE '>>? *[A-Za-z0-9_.]+' <<< "$block" | sed 's/^>*//; s/^ *//' | sort -u); do
    [[ -s $work/$file ]] || fail "recipe $blocks left $file empty or missing"
  done
done < "$scratch/blocks"
((blocks >= 4)) || fail "found only $blocks recipes in the README"

cd "$work"
# The UTF-8 recipe transliterates what code page 437 lacks, and goes on past
# the byte that is not UTF-8, which the grep finds.
grep -qx 'Lódz' words.txt || fail "words.txt does not hold Lódz"
! grep -q '?' words.txt || fail "words.txt holds a ?"
grep -qx 'last' words.txt || fail "words.txt lacks the words after the byte that is not UTF-8"
grep -qx '4:one byte .* is no UTF-8' "$scratch/out."* || fail "the grep does not name line 4"
# The Latin-1 text and the text without its Ctrl-Z.
[[ $(iconv -f CP437 -t UTF-8 < LATIN1.TXT) == 'café Zürich straße' ]] || fail "LATIN1.TXT is not the text in CP437"
[[ $(tr -d '\r' < WHOLE.TXT) == $'first part\nsecond part' ]] || fail "WHOLE.TXT still holds a Ctrl-Z"
# The distinct words: each once, in the order of their first place.
[[ $(sort distinct.txt | uniq -d) == "" ]] || fail "distinct.txt holds a word twice"
cmp -s distinct.txt <(awk '!seen[$0]++' words.txt) || fail "distinct.txt is not words.txt's words in order"
[[ $(wc -l < distinct.txt) -lt $(wc -l < words.txt) ]] || fail "distinct.txt dropped no word"
# The pieces joined hold the words of the whole text.
mkdir whole && (cd whole && "$build/VORD-S" ../BIG.TXT 30 > /dev/null)
words() { tr -d '\r' < "$1" | tr -s ' ' '\n' | sed '/^$/d' | sort; }
cmp -s <(words FINAL.1) <(words whole/SORT.1) || fail "FINAL.1 does not hold the words of BIG.TXT"

# The Quick start, from the text to words.txt.
quick=$scratch/quick
mkdir "$quick"
notes > "$quick/notes.txt"
block=$(blocks "Quick start" | tr -d '\0' | grep -v '^\./build\.sh ' \
  | sed "s|build/VORD-S|\"\$VORD\"|g; s|~/notes\.txt|notes.txt|g")
[[ $(grep -c . <<< "$block") -eq 3 ]] || fail "the Quick start does not hold the 3 commands after the build"
(cd "$quick" && env -u LC_ALL LANG=C VORD="$build/VORD-S" bash -euo pipefail -c "$block" > "$scratch/quick.out" 2>&1) \
  || { cat "$scratch/quick.out" >&2; fail "the Quick start failed"; }
cmp -s "$quick/words.txt" "$work/words.txt" || fail "the Quick start's words.txt is not the recipe's"
