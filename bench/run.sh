#!/usr/bin/env bash
# Speed and memory of VORD-S against the sort pipelines a user would reach for.
#
#   bench/run.sh              the 100 MB corpus: Depth 1, 3, 30 and 38, the
#                             pipelines, and the memory of a 1 MB run; on
#                             the corpus and on the word lists, cp, Depth 1
#                             and Depth 38 side by side and their
#                             instructions; then the series of sizes 1, 10
#                             and 100 MB and its picture (speed.svg in the
#                             work folder)
#   BENCH_1G=1 bench/run.sh   also 1 GB: Depth 30 against the full pipeline,
#                             and the series' last size
#   bench/run.sh ratios       only what the ratios against cp and the word
#                             lists' full sort need, and the report
#   bench/run.sh picture      only the series; its picture, speed.svg in the
#                             work folder, is then also copied to
#                             bench/speed.svg (the one the README shows)
#   bench/run.sh corpus       only make the corpus (bench/work/corpus-100M.txt)
#                             and the word lists (bench/work/wordlists.txt)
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
         && cmake --build "$build" --target VORD-S spill_io; } > "$work/build.log" 2>&1; then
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
    rm -f "$work"/input-*.txt
    make_base > "$work/base.txt"
    repeat_to "$work/base.txt" "$corpus" "$corpus_bytes"
    rm -f "$work/base.txt"
  fi
  corpus_size=$(stat -c %s "$corpus")
  small=$work/corpus-1M.txt
  head -c 1000000 "$corpus" > "$small"
  trim_to_line "$small"
  make_wordlists
}

# The second text: the word lists as they stand, one word to a line, one
# list after the other, in code page 437.
make_wordlists() {
  wordlists=$work/wordlists.txt
  if [[ -s $wordlists && -z ${BENCH_NEW_CORPUS:-} ]]; then
    say "bench: reusing $wordlists"
    return
  fi
  say "bench: making the word lists in $wordlists"
  cat /usr/share/dict/american-english /usr/share/dict/french \
      /usr/share/dict/ngerman /usr/share/dict/spanish \
    | LC_ALL=C.UTF-8 iconv -f UTF-8 -t CP437//TRANSLIT > "$wordlists.part"
  mv "$wordlists.part" "$wordlists"
}

# An input of MB megabytes, cut from the corpus or repeated from it; its path
# goes to stdout. One larger than the corpus is kept until its user removes
# it, so that the table and the series share it.
input_of() { # MB
  local mb=$1 file
  if ((mb == corpus_mb)); then
    printf '%s\n' "$corpus"
    return
  fi
  file=$work/input-${mb}M.txt
  if ((mb > corpus_mb)) && [[ -f $file ]] && (($(stat -c %s "$file") > mb * 1000 * 1000 - 1000)); then
    :
  elif ((mb < corpus_mb)); then
    head -c $((mb * 1000 * 1000)) "$corpus" > "$file"
    trim_to_line "$file"
  else
    say "bench: making a $mb MB input"
    repeat_to "$corpus" "$file" $((mb * 1000 * 1000))
  fi
  printf '%s\n' "$file"
}

# ---- runs ------------------------------------------------------------------------
# Results: one line each in $results,
# "name|seconds|peak KiB|input bytes|exit|physical passes".
results=
record() { printf '%s|%s|%s|%s|%s|%s|%s\n' "$1" "$2" "$3" "$4" "$5" "${6:--}" "${7:--}" >> "$results"; }

# Runs up to 100 MB are timed three times and the fastest counts: they take
# a second or less, in which the machine's other work weighs more (on a
# shared 2-core machine, one run of Depth 38 on 100 MB took 0.53 s or 0.72 s
# from one minute to the next). Larger ones run once.
runs_for() { # INPUT
  if (($(stat -c %s "$1") <= 100 * 1000 * 1000)); then echo 3; else echo 1; fi
}

# The seconds from START to END, two values of EPOCHREALTIME.
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# Sorts INPUT with DEPTH in a fresh folder, stdout to a file; prints nothing,
# records the time, the peak resident memory and, with TRACE "trace", the
# number of physical passes (one, and one more for each TEMP.$(( a pass
# deleted, as strace sees them; only those calls are traced, so the run
# keeps its speed). BUFFER "tmpfs" gives the run a buffer folder of its own
# on /dev/shm, another file system, to which the result is copied back by
# reading and writing; "same" one beside its folder, on the same one.
run_sorter() { # NAME INPUT DEPTH [TRACE] [BUFFER]
  local name=$1 input=$2 depth=$3 trace=() buffer=()
  local dir=$work/run-$name rc=0 best='' kib=0 passes=- start secs run spill
  if [[ ${4:-} == trace ]]; then
    trace=(strace -f --seccomp-bpf -qq -e 'trace=unlink,unlinkat' -o "$work/trace.$name")
  fi
  case ${5:-} in
    tmpfs) buffer=("$(mktemp -d /dev/shm/vord-bench.XXXXXX)/") ;;
    same) buffer=("$work/buffer-$name/") ;;
  esac
  say "bench: $name: VORD-S CORPUS.TXT $depth ${buffer[*]}"
  # "Y" answers a free-space question, should the sorter ask one.
  printf 'Y' > "$work/answer"
  for ((run = 0; run < $(runs_for "$input"); run++)); do
    rm -rf "$dir"
    mkdir -p "$dir"
    if ((${#buffer[@]})); then
      rm -rf "${buffer[0]}"
      mkdir -p "${buffer[0]}"
    fi
    ln -s "$input" "$dir/CORPUS.TXT"
    cat "$input" > /dev/null # warm the page cache as for the pipeline
    sync                     # no run pays for writing back the one before
    start=$EPOCHREALTIME
    (cd "$dir" && "${trace[@]}" /usr/bin/time -f '%M' -o "$work/time.$name" \
        "$sorter" CORPUS.TXT "$depth" "${buffer[@]}" < "$work/answer" > "$work/stdout.$name" \
        2> "$work/stderr.$name") || rc=$?
    secs=$(seconds_between "$start" "$EPOCHREALTIME")
    [[ -n $best ]] && awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a >= b) }' || best=$secs
    kib=$(awk -v a="$kib" -v b="$(tail -n 1 "$work/time.$name")" 'BEGIN { print (b > a ? b : a) }')
    if ((${#trace[@]})); then
      # shellcheck disable=SC2016 # the name's own "$((", not an expansion
      passes=$((1 + $(grep -c 'TEMP\.\$((' "$work/trace.$name" || true)))
    fi
    if [[ ! -s $dir/SORT.1 ]]; then
      say "bench: $name left no SORT.1 (exit $rc); see $work/stdout.$name"
      [[ $rc != 0 ]] || rc="no SORT.1"
    fi
  done
  # One more run for the spill: the bytes written and read through system
  # calls, less the output and the input, per byte of the input.
  rm -rf "$dir" && mkdir -p "$dir" && ln -s "$input" "$dir/CORPUS.TXT"
  if ((${#buffer[@]})); then rm -rf "${buffer[0]}" && mkdir -p "${buffer[0]}"; fi
  (cd "$dir" && "$build/bench/spill_io" "$sorter" CORPUS.TXT "$depth" "${buffer[@]}" < "$work/answer" \
      > /dev/null 2> "$work/io.$name") || true
  local out=$dir/SORT.1
  [[ -s $out ]] || out=/dev/null
  spill=$(awk -v i="$(stat -c %s "$input")" -v o="$(stat -L -c %s "$out")" 'NF == 2 && $1 ~ /^[0-9]+$/ {
      printf "%.2f/%.2f", ($2 - o) / i, ($1 - i) / i }' "$work/io.$name")
  record "$name" "$best" "$kib" "$(stat -c %s "$input")" "$rc" "$passes" "${spill:--}"
  rm -rf "$dir"
  if ((${#buffer[@]})); then rm -rf "${buffer[0]}"; fi
}

# The same input through tr and sort with SORT_OPTIONS, output to a file. tr
# keeps as word characters the letters, the apostrophe and code page 437's
# letters 128-165 and 224-239; everything else separates words.
word_chars="A-Za-z'\200-\245\340-\357"
run_pipeline() { # NAME SORT_OPTIONS INPUT
  local name=$1 options=$2 input=$3 rc=0 best='' kib=0 start secs run
  local out=$work/pipe-$name.out
  say "bench: $name: tr | sort $options"
  for ((run = 0; run < $(runs_for "$input"); run++)); do
    cat "$input" > /dev/null
    sync
    start=$EPOCHREALTIME
    # $3 stays unquoted on purpose: the options are separate arguments.
    # shellcheck disable=SC2016
    /usr/bin/time -f '%M' -o "$work/time.$name" bash -c \
        'tr -cs "$1" "\n" < "$2" | LC_ALL=C sort $3 > "$4"' \
        pipeline "$word_chars" "$input" "$options" "$out" || rc=$?
    secs=$(seconds_between "$start" "$EPOCHREALTIME")
    [[ -n $best ]] && awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a >= b) }' || best=$secs
    kib=$(awk -v a="$kib" -v b="$(tail -n 1 "$work/time.$name")" 'BEGIN { print (b > a ? b : a) }')
  done
  record "$name" "$best" "$kib" "$(stat -c %s "$input")" "$rc"
  rm -f "$out"
}

# cp, Depth 1 and Depth 38 on INPUT side by side, alternating, five rounds
# with the page cache warm; records the median of each as PREFIX "alt-cp",
# "alt1" and "alt38". cp writes its copy into the folder the sorter runs in,
# so that both write to the same file system, and never clones the file (a
# clone would write nothing); the copy goes after each run. The sorter's
# instructions on the same input, counted by cachegrind in user space (free
# of the machine's other work), are recorded as PREFIX "instr1" and
# "instr38" (in the seconds field).
run_side_by_side() { # PREFIX INPUT
  local prefix=$1 input=$2 dir=$work/run-alt run name start count
  local -A times=([cp]='' [1]='' [38]='')
  say "bench: ${input##*/}: cp, Depth 1 and Depth 38 side by side, five rounds"
  printf 'Y' > "$work/answer"
  for _ in 1 2 3 4 5; do
    for run in cp 1 38; do
      rm -rf "$dir"
      mkdir -p "$dir"
      ln -s "$input" "$dir/CORPUS.TXT"
      cat "$input" > /dev/null
      sync
      start=$EPOCHREALTIME
      if [[ $run == cp ]]; then
        cp --reflink=never "$input" "$dir/COPY.TXT" || true
      else
        (cd "$dir" && "$sorter" CORPUS.TXT "$run" < "$work/answer" > /dev/null 2>&1) || true
      fi
      times[$run]+="$(seconds_between "$start" "$EPOCHREALTIME") "
      rm -f "$dir/COPY.TXT"
    done
  done
  rm -rf "$dir"
  for run in cp 1 38; do
    name=alt$run
    [[ $run != cp ]] || name=alt-cp
    record "$prefix$name" \
      "$(tr ' ' '\n' <<< "${times[$run]}" | sed '/^$/d' | sort -n | sed -n 3p)" 0 \
      "$(stat -c %s "$input")" 0
  done
  # The whole input, not a part of it: the larger the input, the more of
  # the second pass's words go through the spill files once more.
  for run in 1 38; do
    rm -rf "$dir"
    mkdir -p "$dir"
    ln -s "$input" "$dir/CORPUS.TXT"
    say "bench: ${input##*/}: counting the instructions of Depth $run (cachegrind)"
    count=$(cd "$dir" && valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
              "$sorter" CORPUS.TXT "$run" < "$work/answer" 2>&1 > /dev/null |
            awk '/I +refs:/ { gsub(",", "", $NF); print $NF }')
    record "${prefix}instr$run" "${count:-0}" 0 "$(stat -c %s "$input")" 0
  done
  rm -rf "$dir"
}

# ---- the series of sizes ----------------------------------------------------------
# Each command of the series at each size, recorded as KIND@SIZE ("depth3@10M",
# "sortu@1G"); a size is a number of MB. A run that the table made already
# (the same command on the same input) is not repeated but copied.
series_kinds=(depth3 depth38 sortfull sortu)
series_sizes=(1 10 100)

series_label() { # KIND
  case $1 in
    depth3) echo "VORD-S Depth 3" ;;
    depth38) echo "VORD-S Depth 38" ;;
    sortfull) echo "tr | sort -f -s" ;;
    sortu) echo "tr | sort -u" ;;
  esac
}

size_name() { # MB
  if (($1 >= 1000)); then echo "$(($1 / 1000))G"; else echo "${1}M"; fi
}
size_label() { # MB
  if (($1 >= 1000)); then echo "$(($1 / 1000)) GB"; else echo "$1 MB"; fi
}

run_series() {
  local mb input kind name table_name copied
  for mb in "${series_sizes[@]}"; do
    input=$(input_of "$mb")
    for kind in "${series_kinds[@]}"; do
      name=$kind@$(size_name "$mb")
      table_name=
      ((mb == corpus_mb)) && table_name=$kind
      ((mb == 1000)) && [[ $kind == sortfull ]] && table_name=sortfull-1G
      if [[ -n $table_name && -n $(field "$table_name" 1) ]]; then
        copied=$(awk -F'|' -v from="$table_name" -v to="$name" \
                   'BEGIN { OFS = FS } $1 == from { $1 = to; print }' "$results")
        printf '%s\n' "$copied" >> "$results"
        continue
      fi
      case $kind in
        depth3) run_sorter "$name" "$input" 3 ;;
        depth38) run_sorter "$name" "$input" 38 ;;
        sortfull) run_pipeline "$name" "-f -s" "$input" ;;
        sortu) run_pipeline "$name" "-u" "$input" ;;
      esac
    done
    [[ $input == "$corpus" ]] || rm -f "$input"
  done
}

# The series as a table of seconds, a row for each command and a column for
# each size.
series_report() {
  local kind mb
  echo
  printf '%-22s' "seconds"
  for mb in "${series_sizes[@]}"; do printf ' %9s' "$(size_label "$mb")"; done
  echo
  for kind in "${series_kinds[@]}"; do
    printf '%-22s' "$(series_label "$kind")"
    for mb in "${series_sizes[@]}"; do
      printf ' %9s' "$(field "$kind@$(size_name "$mb")" 2)"
    done
    echo
  done
}

# Draws the series, time against size on logarithmic axes, into OUTPUT (SVG),
# on a white background, so that the black text reads on a dark page too;
# the title names the day and the machine, with its load when the series
# began (series_load).
series_load=
plot_series() { # OUTPUT
  local output=$1 kind mb plots=() machine tics=() largest
  for kind in "${series_kinds[@]}"; do
    for mb in "${series_sizes[@]}"; do
      awk -F'|' -v n="$kind@$(size_name "$mb")" '$1 == n && $2 > 0 { print $4 / 1e6, $2 }' "$results"
    done > "$work/series-$kind.dat"
    plots+=("'$work/series-$kind.dat' using 1:2 with linespoints pointtype 7 pointsize 0.6 title '$(series_label "$kind")'")
  done
  for mb in "${series_sizes[@]}"; do tics+=("\"$(size_label "$mb")\" $mb"); done
  largest=${series_sizes[-1]}
  machine="$(grep -m 1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) CPUs"
  machine+=", $(findmnt -n -o FSTYPE --target "$work" 2> /dev/null || stat -f -c %T "$work")"
  machine+=", load ${series_load:-?}"
  gnuplot <<GNUPLOT
set terminal svg size 720,460 dynamic font "sans,12" background "white"
set output '$output'
set title "Time against input size, $(date -u +%Y-%m-%d), $machine"
set logscale xy
set xrange [0.7:$((largest * 14 / 10))]
set xtics ($(IFS=,; echo "${tics[*]}"))
set xlabel "input"
set ylabel "seconds"
set key top left
set grid
plot $(IFS=,; echo "${plots[*]}")
GNUPLOT
  say "bench: the picture is in $output ($machine)"
}

# ---- the report ---------------------------------------------------------------------
field() { # NAME COLUMN
  awk -F'|' -v n="$1" -v c="$2" '$1 == n { v = $c } END { print v }' "$results"
}

report() {
  local name label
  echo
  printf '%-40s %9s %9s %11s %7s %4s %s\n' run seconds MB/s "peak KiB" passes exit "spill w/r per byte"
  for name in depth1 depth3 depth30 depth38 mem38-tmpfs mem38-same sort3 sortfull alt-cp alt1 \
      alt38 words-depth38 words-sortfull words-alt-cp words-alt1 words-alt38 depth30-1G \
      sortfull-1G; do
    [[ -n $(field "$name" 1) ]] || continue
    case $name in
      depth1) label="VORD-S Depth 1 (${corpus_mb} MB)" ;;
      depth3) label="VORD-S Depth 3 (${corpus_mb} MB)" ;;
      depth30) label="VORD-S Depth 30 (${corpus_mb} MB)" ;;
      depth38) label="VORD-S Depth 38 (${corpus_mb} MB)" ;;
      mem38-tmpfs) label="  buffer folder on tmpfs" ;;
      mem38-same) label="  buffer folder, same file system" ;;
      sort3) label="tr | sort -f -s -k1.1,1.3" ;;
      sortfull) label="tr | sort -f -s" ;;
      alt-cp) label="side by side (${corpus_mb} MB): cp" ;;
      words-alt-cp) label="side by side (word lists): cp" ;;
      alt1 | words-alt1) label="  VORD-S Depth 1" ;;
      alt38 | words-alt38) label="  VORD-S Depth 38" ;;
      words-depth38) label="VORD-S Depth 38 (word lists)" ;;
      words-sortfull) label="tr | sort -f -s (word lists)" ;;
      depth30-1G) label="VORD-S Depth 30 (1 GB)" ;;
      sortfull-1G) label="tr | sort -f -s (1 GB)" ;;
    esac
    awk -v l="$label" -v s="$(field "$name" 2)" -v k="$(field "$name" 3)" \
        -v b="$(field "$name" 4)" -v rc="$(field "$name" 5)" -v p="$(field "$name" 6)" \
        -v io="$(field "$name" 7)" 'BEGIN {
      printf "%-40s %9.2f %9s %11s %7s %4s %s\n", l, s, (s > 0 ? sprintf("%.1f", b / 1e6 / s) : "-"),
        (k > 0 ? k : "-"), p, rc, (io == "" ? "-" : io) }'
  done

  echo
  printf '%-40s %9s %9s %s\n' ratio value target result
  ratio_row "corpus: Depth 3 / 3-letter sort" depth3 sort3 0.3
  ratio_row "corpus: Depth 38 / full sort" depth38 sortfull 0.10
  ratio_row "corpus: Depth 1 / cp, side by side" alt1 alt-cp 2.0
  per_byte_row "corpus: Depth 1, instructions/byte" instr1 8
  ratio_row "corpus: Depth 38 / cp, side by side" alt38 alt-cp 5.0
  per_byte_row "corpus: Depth 38, instructions/byte" instr38 30
  ratio_row "word lists: Depth 38 / full sort" words-depth38 words-sortfull 0.10
  ratio_row "word lists: Depth 1 / cp, side by side" words-alt1 words-alt-cp 2.0
  per_byte_row "word lists: Depth 1, instructions/byte" words-instr1 8
  ratio_row "word lists: Depth 38 / cp, side by side" words-alt38 words-alt-cp 5.0
  per_byte_row "word lists: Depth 38, instructions/byte" words-instr38 30
  [[ -z $(field depth30-1G 1) ]] || ratio_row "corpus, 1 GB: Depth 30 / full sort" depth30-1G sortfull-1G 0.10
  local peak
  peak=$(awk -F'|' '$1 ~ /^(words-)?(depth|mem)/ && $3 > m { m = $3 } END { print m + 0 }' "$results")
  awk -v p="$peak" -v small="$(field mem1M 3)" 'BEGIN {
    printf "%-40s %9.2f %9s %s\n", "VORD-S peak memory (MiB), all runs", p / 1024, "<= 4", (p <= 4096 ? "met" : "MISSED")
    if (small != "") printf "%-40s %9.2f\n", "VORD-S peak memory (MiB), 1 MB", small / 1024 }'
}

# A row of the ratios: NUMERATOR's seconds over DENOMINATOR's, against
# TARGET (an upper bound); "not measured" when the denominator has no time.
ratio_row() { # LABEL NUMERATOR DENOMINATOR TARGET
  awk -v l="$1" -v a="$(field "$2" 2)" -v b="$(field "$3" 2)" -v t="$4" 'BEGIN {
    if (b <= 0) { printf "%-40s %9s %9s %s\n", l, "-", "<= " t, "not measured"; exit }
    r = a / b
    printf "%-40s %9.2f %9s %s\n", l, r, "<= " t, (r <= t ? "met" : "MISSED") }'
}

# A row of the ratios: the instructions NAME counted, per byte of its input,
# against TARGET (an upper bound).
per_byte_row() { # LABEL NAME TARGET
  awk -v l="$1" -v n="$(field "$2" 2)" -v b="$(field "$2" 4)" -v t="$3" 'BEGIN {
    if (n <= 0 || b <= 0) { printf "%-40s %9s %9s %s\n", l, "-", "<= " t, "not measured"; exit }
    r = n / b
    printf "%-40s %9.2f %9s %s\n", l, r, "<= " t, (r <= t ? "met" : "MISSED") }'
}

# The runs against cp on both texts, and the word lists' full sort.
run_ratio_runs() {
  run_side_by_side "" "$corpus"
  run_sorter words-depth38 "$wordlists" 38 trace
  run_pipeline words-sortfull "-f -s" "$wordlists"
  run_side_by_side words- "$wordlists"
}

main() {
  ensure_packages
  if [[ ${1:-} == corpus ]]; then
    make_corpus
    say "bench: corpus in $corpus ($corpus_size bytes), word lists in $wordlists"
    return 0
  fi
  build_sorter
  make_corpus
  results=$work/results.txt
  : > "$results"
  say "bench: corpus $corpus_size bytes, word lists $(stat -c %s "$wordlists") bytes"
  local big_too=
  [[ -n ${BENCH_1G:-} && ${BENCH_1G} != 0 ]] && big_too=1
  [[ -z $big_too ]] || series_sizes+=(1000)

  if [[ ${1:-} == ratios ]]; then
    run_ratio_runs
    report
    return 0
  fi
  if [[ ${1:-} != picture ]]; then
    run_sorter depth1 "$corpus" 1 trace
    run_sorter depth3 "$corpus" 3 trace
    run_sorter depth30 "$corpus" 30 trace
    run_sorter depth38 "$corpus" 38 trace
    run_pipeline sort3 "-f -s -k1.1,1.3" "$corpus"
    run_pipeline sortfull "-f -s" "$corpus"
    run_sorter mem1M "$small" 1 trace
    run_sorter mem38-tmpfs "$corpus" 38 trace tmpfs
    run_sorter mem38-same "$corpus" 38 trace same
    run_ratio_runs
    if [[ -n $big_too ]]; then
      local big
      big=$(input_of 1000)
      run_sorter depth30-1G "$big" 30 trace
      run_pipeline sortfull-1G "-f -s" "$big"
    fi
  fi
  series_load=$(cut -d ' ' -f 1 /proc/loadavg)
  run_series
  plot_series "$work/speed.svg"
  [[ ${1:-} != picture ]] || cp "$work/speed.svg" "$root/bench/speed.svg"

  [[ ${1:-} == picture ]] || report
  series_report
}

main "$@"
