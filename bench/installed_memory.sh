#!/usr/bin/env bash
# The peak resident memory of the installed programs, as /usr/bin/time
# measures it: what `cmake --install` puts in a scratch prefix from the build
# folder, VORD-S on the bench corpus at Depth 1, at Depth 38, and at Depth 38
# with a buffer folder on tmpfs (/dev/shm), and vord-install changing the
# language of the demo VORD.EXE; the build folder's static VORD-S beside
# them. Exits 1 when an installed program takes more than the 4 MiB that
# VORD-S(1) promises.
#
#   bench/installed_memory.sh [BUILD_DIR]   default: build (./build.sh sample)
#
# The corpus is BENCH_WORK/corpus-100M.txt (bench/run.sh corpus makes it;
# BENCH_WORK defaults to bench/work).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_WORK:-$root/bench/work}
build=$(cd "${1:-$root/build}" && pwd)
corpus=$work/corpus-100M.txt
[[ -f $corpus ]] || { echo "installed_memory.sh: no $corpus (bench/run.sh corpus makes it)" >&2; exit 2; }
"$root/build.sh" deps bench >&2

scratch=$(mktemp -d)
ram=$(mktemp -d /dev/shm/vord-bench.XXXXXX)
trap 'rm -rf "$scratch" "$ram"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" > "$scratch/install.log"
mkdir "$scratch/run"
cd "$scratch/run"

limit=4096 over=0
# peak NAME PROGRAM ARGS...: one run, its peak in KiB on stdout.
peak() {
  local name=$1 kib
  shift
  /usr/bin/time -f %M -o "$scratch/time" "$@" > /dev/null 2> "$scratch/err" < /dev/null \
    || { cat "$scratch/err" >&2; echo "installed_memory.sh: $name failed" >&2; exit 1; }
  kib=$(tail -n 1 "$scratch/time")
  printf '%-44s %6d KiB\n' "$name" "$kib"
  [[ $name != installed* ]] || ((kib <= limit)) || over=1
}
installed=$scratch/prefix/bin
peak "installed VORD-S, Depth 1" "$installed/VORD-S" "$corpus" 1
peak "installed VORD-S, Depth 38" "$installed/VORD-S" "$corpus" 38
peak "installed VORD-S, Depth 38, buffer on tmpfs" "$installed/VORD-S" "$corpus" 38 "$ram/"
"$root/samples/make-demo-vord-exe.sh" VORD.EXE
peak "installed vord-install NL UK" "$installed/vord-install" NL UK
peak "build/VORD-S, Depth 1" "$build/VORD-S" "$corpus" 1
peak "build/VORD-S, Depth 38" "$build/VORD-S" "$corpus" 38
((over == 0)) || { echo "installed_memory.sh: an installed program took more than $limit KiB" >&2; exit 1; }
