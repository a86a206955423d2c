#!/usr/bin/env bash
# Speed and memory of VORD-S against the sort pipeline a user would reach for.
#
#   bench/run.sh              the 100 MB corpus: Depth 1, 3, 30 and 38, the
#                             pipelines, and the memory of a 1 MB run
#   BENCH_1G=1 bench/run.sh   also Depth 30 on 1 GB against the full pipeline
#   bench/run.sh corpus       only make the corpus (bench/work/corpus-100M.txt)
#
# Other settings: BENCH_WORK (work folder, default bench/work),
# BENCH_BUILD (build folder, default build-bench), BENCH_MB (corpus size in
# MB, default 100), BENCH_NEW_CORPUS=1 (rebuild a corpus already made).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_WORK:-$root/bench/work}
build=${BENCH_BUILD:-$root/build-bench}
corpus_mb=${BENCH_MB:-100}
corpus_bytes=$((corpus_mb * 1000 * 1000))
export LC_ALL=C

say() { printf '%s\n' "$*" >&2; }

# ---- what the machine needs -------------------------------------------------
# The packages come from the project's one list (debian-packages.txt).
ensure_packages() { "$root/build.sh" deps build bench >&2; }

build_sorter() {
  say "bench: building VORD-S (Release) in $build"
  mkdir -p "$work"
  if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORD_TESTS=OFF \
         && cmake --build "$build" --target VORD-S; } > "$work/build.log" 2>&1; then
    tail -n 30 "$work/build.log" >&2
    say "bench: the build failed (all of it in $work/build.log)"
    exit 1
  fi
  sorter=$build/VORD-S
  [[ -x $sorter ]] || { say "bench: no $sorter after the build"; exit 1; }
}

# ---- the corpus ---------------------------------------------------------------
# Cuts FILE back to its last line end (a cut by size may end mid-line).
trim_to_line() {
  local file=$1 tail_len
  [[ $(tail -c 1 "$file" | od -An -tx1 | tr -d ' ') == 0a ]] && return 0
  tail_len=$(tail -c 1024 "$file" | sed -n '$p' | tr -d '\n' | wc -c)
  truncate -s "-$tail_len" "$file"
}

# Prose from the fortune files, then the word lists twelve words to a line;
# code page 437, lines of at most 200 characters ending in CR LF.
make_base() {
  local fortunes=/usr/share/games/fortunes
  {
    find "$fortunes" "$fortunes/de" "$fortunes/es" -maxdepth 1 -type f \
      ! -name '*.dat' ! -name '*.u8' -print0 | sort -z | xargs -0 cat \
      | sed 's/^%$//'
    cat /usr/share/dict/american-english /usr/share/dict/french \
        /usr/share/dict/ngerman /usr/share/dict/spanish \
      | paste -d ' ' - - - - - - - - - - - -
  } | tr -d '\000-\010\013-\037\177' \
    | LC_ALL=C.UTF-8 iconv -c -f UTF-8 -t CP437//TRANSLIT \
    | expand -t 8 | fold -s -w 200 | sed 's/$/\r/'
}

# Repeats SRC into DST until DST holds BYTES bytes, ending on a whole line.
repeat_to() {
  local src=$1 dst=$2 bytes=$3
  local size copies
  size=$(stat -c %s "$src")
  copies=$(((bytes + size - 1) / size))
  for ((i = 0; i < copies; i++)); do cat "$src"; done > "$dst"
  truncate -s "$bytes" "$dst"
  trim_to_line "$dst"
}

make_corpus() {
  mkdir -p "$work"
  corpus=$work/corpus-${corpus_mb}M.txt
  if [[ -f $corpus && -z ${BENCH_NEW_CORPUS:-} ]] \
     && (($(stat -c %s "$corpus") > corpus_bytes - 1000)); then
    say "bench: reusing $corpus"
  else
    say "bench: making a ${corpus_mb} MB corpus in $work"
    make_base > "$work/base.txt"
    repeat_to "$work/base.txt" "$corpus" "$corpus_bytes"
    rm -f "$work/base.txt"
  fi
  corpus_size=$(stat -c %s "$corpus")
  small=$work/corpus-1M.txt
  head -c 1000000 "$corpus" > "$small"
  trim_to_line "$small"
}

# ---- runs ------------------------------------------------------------------------
# Results: one line each in $results,
# "name|seconds|peak KiB|input bytes|exit|physical passes".
results=
record() { printf '%s|%s|%s|%s|%s|%s\n' "$1" "$2" "$3" "$4" "$5" "${6:--}" >> "$results"; }

# Sorts INPUT with DEPTH in a fresh folder, stdout to a file; prints nothing,
# records the time, the peak resident memory and the number of physical
# passes (one, and one more for each TEMP.$(( a pass deleted, as strace
# sees them; only those calls are traced, so the run keeps its speed).
run_sorter() {
  local name=$1 input=$2 depth=$3
  local dir=$work/run-$name rc=0
  rm -rf "$dir"
  mkdir -p "$dir"
  ln -s "$input" "$dir/CORPUS.TXT"
  cat "$input" > /dev/null # warm the page cache as for the pipeline
  say "bench: $name: VORD-S CORPUS.TXT $depth"
  # "Y" answers a free-space question, should the sorter ask one.
  printf 'Y' > "$work/answer"
  (cd "$dir" && strace -f --seccomp-bpf -qq -e trace=unlink,unlinkat -o "$work/trace.$name" \
      /usr/bin/time -f '%e %M' -o "$work/time.$name" \
      "$sorter" CORPUS.TXT "$depth" < "$work/answer" > "$work/stdout.$name" 2> "$work/stderr.$name") || rc=$?
  local secs kib passes
  read -r secs kib < <(tail -n 1 "$work/time.$name")
  passes=$((1 + $(grep -c 'TEMP\.\$((' "$work/trace.$name" || true)))
  if [[ ! -s $dir/SORT.1 ]]; then
    say "bench: $name left no SORT.1 (exit $rc); see $work/stdout.$name"
    [[ $rc != 0 ]] || rc="no SORT.1"
  fi
  record "$name" "$secs" "$kib" "$(stat -c %s "$input")" "$rc" "$passes"
  rm -rf "$dir"
}

# The same corpus through tr and sort, output to a file. tr keeps as word
# characters the letters, the apostrophe and code page 437's letters 128-165
# and 224-239; everything else separates words.
word_chars="A-Za-z'\200-\245\340-\357"
run_pipeline() { # NAME KEYS [INPUT]
  local name=$1 keys=$2 input=${3:-$corpus} rc=0
  local out=$work/pipe-$name.out
  cat "$input" > /dev/null
  say "bench: $name: tr | sort -f -s $keys"
  # $3 stays unquoted on purpose: no keys means no argument.
  # shellcheck disable=SC2016
  /usr/bin/time -f '%e %M' -o "$work/time.$name" bash -c \
      'tr -cs "$1" "\n" < "$2" | LC_ALL=C sort -f -s $3 > "$4"' \
      pipeline "$word_chars" "$input" "$keys" "$out" || rc=$?
  local secs kib
  read -r secs kib < <(tail -n 1 "$work/time.$name")
  record "$name" "$secs" "$kib" "$(stat -c %s "$input")" "$rc"
  rm -f "$out"
}

field() { # NAME COLUMN
  awk -F'|' -v n="$1" -v c="$2" '$1 == n { v = $c } END { print v }' "$results"
}

report() {
  local name label
  echo
  printf '%-34s %9s %9s %11s %7s %s\n' run seconds MB/s "peak KiB" passes exit
  for name in depth1 depth3 depth30 depth38 sort3 sortfull mem1M depth30-1G sortfull-1G; do
    [[ -n $(field "$name" 1) ]] || continue
    case $name in
      depth1) label="VORD-S Depth 1 (${corpus_mb} MB)" ;;
      depth3) label="VORD-S Depth 3 (${corpus_mb} MB)" ;;
      depth30) label="VORD-S Depth 30 (${corpus_mb} MB)" ;;
      depth38) label="VORD-S Depth 38 (${corpus_mb} MB)" ;;
      sort3) label="tr | sort -f -s -k1.1,1.3" ;;
      sortfull) label="tr | sort -f -s" ;;
      mem1M) label="VORD-S Depth 1 (1 MB)" ;;
      depth30-1G) label="VORD-S Depth 30 (1 GB)" ;;
      sortfull-1G) label="tr | sort -f -s (1 GB)" ;;
    esac
    awk -v l="$label" -v s="$(field "$name" 2)" -v k="$(field "$name" 3)" \
        -v b="$(field "$name" 4)" -v rc="$(field "$name" 5)" -v p="$(field "$name" 6)" 'BEGIN {
      printf "%-34s %9.2f %9s %11d %7s %s\n", l, s, (s > 0 ? sprintf("%.1f", b / 1e6 / s) : "-"), k, p, rc }'
  done

  echo
  printf '%-34s %9s %9s %s\n' ratio value target result
  ratio_row "Depth 3 / 3-letter sort" depth3 sort3 0.3
  ratio_row "Depth 38 / full sort" depth38 sortfull 0.4
  [[ -z $(field depth30-1G 1) ]] || ratio_row "Depth 30 / full sort (1 GB)" depth30-1G sortfull-1G 0.3
  local peak
  peak=$(awk -F'|' '$1 ~ /^(depth|mem)/ && $3 > m { m = $3 } END { print m + 0 }' "$results")
  awk -v p="$peak" 'BEGIN {
    printf "%-34s %9.2f %9s %s\n", "VORD-S peak memory (MiB), all runs", p / 1024, "<= 4", (p <= 4096 ? "met" : "MISSED") }'
}

ratio_row() { # LABEL NUMERATOR DENOMINATOR TARGET
  awk -v l="$1" -v a="$(field "$2" 2)" -v b="$(field "$3" 2)" -v t="$4" 'BEGIN {
    if (b <= 0) { printf "%-34s %9s %9s %s\n", l, "-", "<= " t, "not measured"; exit }
    r = a / b
    printf "%-34s %9.2f %9s %s\n", l, r, "<= " t, (r <= t ? "met" : "MISSED") }'
}

main() {
  ensure_packages
  if [[ ${1:-} == corpus ]]; then
    make_corpus
    say "bench: corpus in $corpus ($corpus_size bytes)"
    return 0
  fi
  build_sorter
  make_corpus
  results=$work/results.txt
  : > "$results"
  say "bench: corpus $corpus_size bytes"

  run_sorter depth1 "$corpus" 1
  run_sorter depth3 "$corpus" 3
  run_sorter depth30 "$corpus" 30
  run_sorter depth38 "$corpus" 38
  run_pipeline sort3 -k1.1,1.3
  run_pipeline sortfull ""
  run_sorter mem1M "$small" 1
  if [[ -n ${BENCH_1G:-} && ${BENCH_1G} != 0 ]]; then
    local big=$work/corpus-1G.txt
    say "bench: making a 1 GB input"
    repeat_to "$corpus" "$big" 1000000000
    run_sorter depth30-1G "$big" 30
    run_pipeline sortfull-1G "" "$big"
    rm -f "$big"
  fi

  report
}

main "$@"
