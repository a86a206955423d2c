#!/usr/bin/env bash
# The README's recipes, each code block of its "Recipes" section run as
# written, in order, in a scratch folder, by a user in the C locale, with
# VORD set to the built sorter (the blocks' own `VORD=` lines set it for a
# reader). Each block must succeed and leave non-empty every file it writes
# to; then what they made is checked.
#   readme_recipes_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1 source_dir=$2
# shellcheck source=tests/shell/scratch.sh
source "$(dirname "$0")/scratch.sh"
export LC_ALL=C

# The code blocks of the Recipes section, without their indentation, each
# ended by a line holding a NUL.
awk '
  $0 == "## Recipes" { on = 1; next }
  /^## / { on = 0 }
  !on { next }
  /^    / { print substr($0, 5); inside = 1; next }
  /^$/ && inside { next }
  inside { printf "%c\n", 0; inside = 0 }
  END { if (inside) printf "%c\n", 0 }' "$source_dir/README.md" > "$scratch/blocks"

work=$scratch/work
mkdir "$work"
cp "$source_dir/samples/PROSE.TXT" "$work/BIG.TXT"
printf '%s\n' 'Łódź ist größer als Kraków, sagt Zoë.' 'Œuvre complète: naïve café, déjà vu.' \
  'Łódź Łódź Kraków' > "$work/notes.txt"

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
# The UTF-8 recipe transliterates what code page 437 lacks.
grep -qx 'Lódz' words.txt || fail "words.txt does not hold Lódz"
! grep -q '?' words.txt || fail "words.txt holds a ?"
# The distinct words: each once, in the order of their first place.
[[ $(sort distinct.txt | uniq -d) == "" ]] || fail "distinct.txt holds a word twice"
cmp -s distinct.txt <(awk '!seen[$0]++' words.txt) || fail "distinct.txt is not words.txt's words in order"
[[ $(wc -l < distinct.txt) -lt $(wc -l < words.txt) ]] || fail "distinct.txt dropped no word"
# The pieces joined hold the words of the whole text.
mkdir whole && (cd whole && "$build/VORD-S" ../BIG.TXT 30 > /dev/null)
words() { tr -d '\r' < "$1" | tr -s ' ' '\n' | sed '/^$/d' | sort; }
cmp -s <(words FINAL.1) <(words whole/SORT.1) || fail "FINAL.1 does not hold the words of BIG.TXT"
