#!/usr/bin/env bash
# Builds the programs and either sorts the shipped sample or runs the tests.
#   ./build.sh sample     build the two programs (and what `cmake --install`
#                         takes), sort samples/PROSE.TXT with Depth 3 (leaves
#                         SORT.1 here) and make a demo VORD.EXE in build/demo/
#   ./build.sh test       build everything, then run every test
#   ./build.sh sanitize   the same with AddressSanitizer and UndefinedBehavior-
#                         Sanitizer, in build-sanitize/
#   ./build.sh fuzz [N]   build the libFuzzer targets with clang in build-fuzz/
#                         and run each N times (1000 by default)
#   ./build.sh deps JOB…  only install what the jobs need (build, sample, test,
#                         fuzz, bench: see debian-packages.txt)
# sample, test, sanitize and fuzz also take CMake options (-DVORD_WERROR=ON);
# the options not given keep their defaults, whatever an earlier run chose.
# Installs what a fresh Debian machine lacks first (as root, or through sudo).
# On a terminal the build and the tests show one line of progress; otherwise
# (a log, CI) a summary of what was built and of the tests that passed, with
# every warning, error and failing test in full.
set -euo pipefail

cd "$(dirname "$0")"

usage() {
  echo "usage: $0 sample|test|sanitize [-DOPTION=VALUE...]" >&2
  echo "       $0 fuzz [N] [-DOPTION=VALUE...]" >&2
  echo "       $0 deps JOB..." >&2
  exit 2
}
[[ $# -ge 1 ]] || usage
verb=$1
shift
runs=1000
case $verb in
  sample|test|sanitize) ;;
  fuzz)
    if [[ ${1:-} =~ ^[0-9]+$ ]]; then
      runs=$1
      shift
    fi
    ;;
  deps) [[ $# -ge 1 ]] || usage ;;
  *) usage ;;
esac
# The CMake options given after the verb.
options=()
if [[ $verb != deps ]]; then
  for option in "$@"; do
    [[ $option =~ ^-D[A-Za-z_][A-Za-z0-9_]*(:[A-Z]+)?=.*$ ]] || usage
    options+=("$option")
  done
fi

# Installs the packages that debian-packages.txt lists for the given jobs and
# that are not installed yet.
ensure_packages() {
  local wanted=() missing=() job package status
  while read -r job package; do
    [[ -z $job || $job == \#* ]] && continue
    for j in "$@"; do
      [[ $j == "$job" ]] && wanted+=("$package")
    done
  done < debian-packages.txt
  ((${#wanted[@]})) || { echo "build.sh: no packages for: $*" >&2; exit 2; }
  for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
  done
  ((${#missing[@]})) || return 0

  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    if command -v sudo >/dev/null; then
      sudo=(sudo)
    else
      echo "build.sh: missing packages: ${missing[*]}" >&2
      echo "Install them as root: apt-get install ${missing[*]}" >&2
      exit 1
    fi
  fi
  echo "build.sh: installing ${missing[*]}"
  local log
  log=$(mktemp)
  if ! { "${sudo[@]}" apt-get update -q \
         && "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"; } \
       > "$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "build.sh: apt-get failed (all of it in $log)" >&2
    exit 1
  fi
  rm -f "$log"
}

# The options whose defaults build.sh restores when a command does not give
# them, so that one command always builds the same way.
default_options=(-DVORD_WERROR=OFF -DVORD_SCALAR_TESTS=OFF)

# configure FOLDER CMAKE-ARGS...: configures a Ninja build in FOLDER.
configure() {
  local folder=$1
  shift
  # A build folder made earlier with another generator would make cmake refuse.
  if [[ -f $folder/CMakeCache.txt ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$folder/CMakeCache.txt"; then
    rm -rf "$folder/CMakeCache.txt" "$folder/CMakeFiles"
  fi
  cmake --log-level=NOTICE -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "${default_options[@]}" "$@" "${options[@]}"
}

# build FOLDER [TARGET...]: builds with ninja. Off a terminal, ninja's step
# lines are counted and the programs and libraries it linked named at the
# end; every other line (warnings, errors) comes through as it is.
build() {
  local folder=$1
  shift
  local targets=()
  (($#)) && targets=(--target "$@")
  if [[ -t 1 ]]; then
    cmake --build "$folder" "${targets[@]}"
    return
  fi
  cmake --build "$folder" "${targets[@]}" | awk -v folder="$folder" '
    /^\[[0-9]+\/[0-9]+\] / {
      steps++
      if ($0 ~ /Linking CXX (executable|static library)/) {
        name = $NF; sub(/.*\//, "", name); linked = linked " " name
      }
      next
    }
    { print }
    END {
      if (steps) printf "build.sh: %d build steps in %s/; linked:%s\n", steps, folder, (linked == "" ? " nothing" : linked)
    }'
}

# run_tests FOLDER: runs every test of the build in FOLDER, two at a time. A
# failing test shows its output. Off a terminal, the lines of the tests that
# passed are left out; the summary at the end counts them.
run_tests() {
  local folder=$1
  if [[ -t 1 ]]; then
    ctest --test-dir "$folder" --output-on-failure -j2 --progress
    return
  fi
  ctest --test-dir "$folder" --output-on-failure -j2 | awk '
    /^ *Start +[0-9]+: / { next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$/ { next }
    { print }'
}

case $verb in
  deps)
    ensure_packages "$@"
    ;;
  sample)
    ensure_packages build sample
    configure build -DVORD_TESTS=OFF
    # Everything but the tests: also what `cmake --install` and cpack take
    # (the installed programs in build/dynamic/, the compressed pages), so
    # that both work right after this command.
    build build
    rm -f SORT.1
    build/VORD-S samples/PROSE.TXT 3
    if [[ ! -f SORT.1 ]]; then
      echo "build.sh: the sorter left no SORT.1" >&2
      exit 1
    fi
    lines=$(wc -l < SORT.1)
    show() { tr -d '\r' | cut -c 1-78 | iconv -f CP437 -t UTF-8; }
    echo
    echo "SORT.1: $lines lines, $(wc -c < SORT.1) bytes (code page 437, shown here in UTF-8)."
    echo "The first lines (words with apostrophes sort first):"
    head -n 4 SORT.1 | show
    echo "Lines from the middle:"
    sed -n "$((lines / 2)),$((lines / 2 + 5))p" SORT.1 | show

    # A made-up VORD.EXE to try the installer on, made anew each time.
    rm -rf build/demo
    mkdir build/demo
    samples/make-demo-vord-exe.sh build/demo/VORD.EXE
    echo
    echo "A demo VORD.EXE to try the installer on is in build/demo/: a made-up file with"
    echo "the default language .NL and a character table. Change its language, or open"
    echo "the menu:"
    echo "    cd build/demo && ../install NL UK"
    echo "    cd build/demo && ../install"
    ;;
  test)
    ensure_packages build test
    configure build -DVORD_TESTS=ON
    build build
    run_tests build
    ;;
  sanitize)
    ensure_packages build test
    # -O1 with line tables: quick to build, and every report names its line.
    configure build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
      -DVORD_SANITIZE=ON -DVORD_TESTS=ON
    build build-sanitize
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
    run_tests build-sanitize
    ;;
  fuzz)
    ensure_packages build fuzz
    configure build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVORD_FUZZ=ON -DVORD_SANITIZE=ON -DVORD_TESTS=OFF
    targets=(text_scan key_decoder language_patch selection_table fused_sort)
    build build-fuzz "${targets[@]/%/_fuzz}"
    corpus=build-fuzz/corpus
    mkdir -p build-fuzz/artifacts "${targets[@]/#/$corpus/}"
    # A few seeds, so that short runs start from inputs that reach deep.
    head -c 3000 samples/PROSE.TXT > $corpus/text_scan/sample
    printf 'ab\r\ncd\x1b[A\x1bOP\x1b[15~\xc3\xa9\x1b[[A\x03' > $corpus/key_decoder/keys
    printf '\x02\x02nlukxx\x03.NL\x00\x00\x03.NL\x00' > $corpus/language_patch/records
    { printf '\x00\xd0\x00\x00'; head -c 214 /dev/zero | tr '\0' '*'; head -c 199 /dev/zero
      printf '\x82\x83\x84\x85\x86'; } > $corpus/selection_table/marker
    { printf '\x0d\x00'; head -c 2000 samples/PROSE.TXT; } > $corpus/fused_sort/sample
    for target in "${targets[@]}"; do
      echo "build.sh: fuzzing $target, $runs runs"
      "build-fuzz/fuzz/${target}_fuzz" -runs="$runs" -artifact_prefix=build-fuzz/artifacts/ \
        "$corpus/$target"
    done
    ;;
esac
