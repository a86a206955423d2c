#!/usr/bin/env bash
# Whether two builds of VORD-S write the same files: before and after a change
# to the sorter, SORT.1 (and the split files) of each, compared with cmp.
#
#   bench/compare.sh OLD NEW          OLD and NEW: two VORD-S binaries
#
# Inputs: the bench corpus (bench/run.sh corpus makes it) and each shape of
# bench/shapes.sh at 5 MB (made here once, in the work folder). Each runs at
# Depth 1, 2, 3, 10, 30 and 38, here and with a buffer folder, and split
# (-GO). With COMPARE_NO_HOLES=1, every fallocate of both runs fails as it
# does where a file system cannot punch holes (strace, EOPNOTSUPP).
# Other settings: BENCH_WORK (work folder, default bench/work), COMPARE_DEPTHS
# (default "1 2 3 10 30 38"), COMPARE_INPUTS (files to use instead).
# A line per run: input, mode, depth, exit code, size of SORT.1, and "same"
# or "DIFFERENT"; the exit code is 1 when any differs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_WORK:-$root/bench/work}
depths=${COMPARE_DEPTHS:-1 2 3 10 30 38}
[[ $# -eq 2 && -x $1 && -x $2 ]] || { echo "usage: $0 OLD-VORD-S NEW-VORD-S" >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
wrap=()
[[ ${COMPARE_NO_HOLES:-} != 1 ]] || wrap=(strace -f -qq -o /dev/null -e inject=fallocate:error=EOPNOTSUPP)

if [[ -n ${COMPARE_INPUTS:-} ]]; then
  read -r -a inputs <<< "$COMPARE_INPUTS"
else
  [[ -f $work/corpus-100M.txt ]] || "$root/bench/run.sh" corpus
  inputs=("$work/corpus-100M.txt")
  for shape in $("$root/bench/shapes.sh" list); do
    file=$work/shape-$shape-5M.txt
    [[ -f $file ]] || "$root/bench/shapes.sh" "$shape" 5000000 "$file"
    inputs+=("$file")
  done
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
differ=0
verdict=

# Sorts INPUT with BINARY in a fresh folder DIR, with the arguments after it.
sort_in() { # BINARY DIR INPUT ARG...
  local binary=$1 dir=$2 input=$3
  shift 3
  rm -rf "$dir"
  mkdir -p "$dir/buffer"
  ln -s "$(realpath "$input")" "$dir/IN.TXT"
  (cd "$dir" && echo Y | "${wrap[@]}" "$binary" IN.TXT "$@" > /dev/null 2>&1; echo $? > "$dir/rc") || true
}

# The files of the two runs and their exit codes, compared; sets verdict to
# "same" or "DIFFERENT".
compare() { # PATTERN
  local file
  verdict=same
  [[ $(cat "$scratch/old/rc") == "$(cat "$scratch/new/rc")" ]] || verdict=DIFFERENT
  # $1 stays unquoted on purpose: it is a pattern.
  # shellcheck disable=SC2086
  for file in $(cd "$scratch/old" && ls $1 2> /dev/null) $(cd "$scratch/new" && ls $1 2> /dev/null); do
    cmp -s "$scratch/old/$file" "$scratch/new/$file" || verdict=DIFFERENT
  done
  [[ $verdict == same ]] || differ=1
}

for input in "${inputs[@]}"; do
  name=$(basename "$input")
  for mode in here buffer; do
    for depth in $depths; do
      extra=()
      for side in old new; do
        [[ $mode == here ]] || extra=("$scratch/$side/buffer/")
        binary=$old
        [[ $side == old ]] || binary=$new
        sort_in "$binary" "$scratch/$side" "$input" "$depth" "${extra[@]}"
      done
      compare 'SORT.1'
      printf '%s %s D%s rc=%s %s %s\n' "$name" "$mode" "$depth" "$(cat "$scratch/new/rc")" \
        "$(stat -c %s "$scratch/new/SORT.1" 2> /dev/null || echo -)" "$verdict"
    done
  done
  sort_in "$old" "$scratch/old" "$input" -GO
  sort_in "$new" "$scratch/new" "$input" -GO
  compare 'SORT*.1'
  printf '%s split -GO rc=%s %s files %s\n' "$name" "$(cat "$scratch/new/rc")" \
    "$(find "$scratch/new" -maxdepth 1 -name 'SORT*.1' | wc -l)" "$verdict"
done
exit "$differ"
