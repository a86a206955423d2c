#!/usr/bin/env bash
# Builds everything and then either sorts the shipped sample or runs the tests.
#   ./build.sh sample   build, then sort samples/PROSE.TXT with Depth 3 (leaves SORT.1 here)
#   ./build.sh test     build, then run every test
# Installs what a fresh Debian machine lacks first (as root, or through sudo).
set -euo pipefail

cd "$(dirname "$0")"

usage() {
  echo "usage: $0 sample|test" >&2
  exit 2
}
[[ $# -eq 1 ]] || usage
case $1 in sample|test) ;; *) usage ;; esac

ensure_packages() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v ninja >/dev/null || missing+=(ninja-build)
  command -v g++ >/dev/null || missing+=(g++)
  command -v tmux >/dev/null || missing+=(tmux)
  command -v iconv >/dev/null || missing+=(libc-bin)
  dpkg -s libgtest-dev >/dev/null 2>&1 || missing+=(libgtest-dev)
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
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

configure_and_build() {
  # A build folder made earlier with another generator would make cmake refuse.
  if [[ -f build/CMakeCache.txt ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' build/CMakeCache.txt; then
    rm -rf build/CMakeCache.txt build/CMakeFiles
  fi
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build build
}

ensure_packages
configure_and_build

case $1 in
  sample)
    rm -f SORT.1
    build/VORD-S samples/PROSE.TXT 3
    if [[ ! -f SORT.1 ]]; then
      echo "build.sh: the sorter left no SORT.1" >&2
      exit 1
    fi
    echo
    echo "SORT.1: $(wc -l < SORT.1) lines, $(wc -c < SORT.1) bytes (code page 437, shown here in UTF-8). First lines:"
    head -n 8 SORT.1 | tr -d '\r' | cut -c 1-78 | iconv -f CP437 -t UTF-8
    ;;
  test)
    exec ctest --test-dir build --output-on-failure -j2
    ;;
esac
