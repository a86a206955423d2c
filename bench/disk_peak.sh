#!/usr/bin/env bash
# The most disk a run of VORD-S takes, as a multiple of its input, on inputs
# shaped to keep its second pass busy, against what its free-space check asks
# for.
#
#   bench/disk_peak.sh              the shapes at 5 and 50 MB, Depth 38
#   DISK_PEAK_MB="5" bench/disk_peak.sh    other sizes (MB, blank-separated)
#   DISK_PEAK_SHAPES="peel prose" ...       other shapes (bench/shapes.sh list)
#
# Needs root: each run gets two fresh tmpfs mounts, the current folder and a
# buffer folder, and a sampler (bench/disk_peak.cc) watches their used space.
# Each shape runs
#   - without a buffer drive (the check asks for 2.5 x here), and with the
#     buffer folder (2.2 x here, 1.15 x there);
#   - as it is, and with hole punching refused (strace makes every
#     fallocate fail with EOPNOTSUPP, as on vfat or exFAT), where the bound
#     is what the pass-by-pass sort takes: about 3 x here, 2 x on the buffer.
# The input lies in the current folder before the run and is not counted.
# The table goes to stdout and to $BENCH_WORK/disk_peak.txt; a peak above its
# bound plus an allowance of 4 MiB for the buffers says MISSED.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_WORK:-$root/bench/work}
build=${BENCH_BUILD:-$root/build-bench}
sizes=${DISK_PEAK_MB:-5 50}
shapes=${DISK_PEAK_SHAPES:-shared37 peel rare prose}
allowance=$((4 * 1024 * 1024))
export LC_ALL=C

say() { printf '%s\n' "$*" >&2; }

[[ $(id -u) -eq 0 ]] || { say "disk_peak.sh: needs root for its tmpfs mounts"; exit 1; }
"$root/build.sh" deps build bench >&2
mkdir -p "$work"
say "disk_peak.sh: building VORD-S and disk_peak in $build"
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORD_TESTS=OFF \
       && cmake --build "$build" --target VORD-S disk_peak; } > "$work/build.log" 2>&1; then
  tail -n 30 "$work/build.log" >&2
  exit 1
fi

mnt=$(mktemp -d /tmp/disk_peak.XXXXXX)
here=$mnt/here buffer=$mnt/buffer
mkdir -p "$here" "$buffer"
cleanup() {
  umount "$here" 2>/dev/null || true
  umount "$buffer" 2>/dev/null || true
  rm -rf "$mnt"
}
trap cleanup EXIT

# run_one SHAPE-FILE MODE PUNCH: prints "here-bytes buffer-bytes exit".
run_one() {
  local input=$1 mode=$2 punch=$3 size mount_size
  size=$(stat -c %s "$input")
  # Room for the input and five times its size: more than any run takes.
  mount_size=$((size * 6 + 64 * 1024 * 1024))
  mount -t tmpfs -o size=$mount_size tmpfs "$here"
  mount -t tmpfs -o size=$mount_size tmpfs "$buffer"
  cp "$input" "$here/IN.TXT"
  local args=(IN.TXT 38) strace=() rc=0
  [[ $mode == buffer ]] && args+=("$buffer/")
  [[ $punch == refused ]] && strace=(strace -f -qq -o /dev/null --seccomp-bpf
                                       -e trace=fallocate -e inject=fallocate:error=EOPNOTSUPP)
  (cd "$here" && printf 'Y' | "$build/bench/disk_peak" "$here:$buffer" -- \
     "${strace[@]}" "$build/VORD-S" "${args[@]}" > "$work/disk_peak.stdout" 2> "$work/disk_peak.stderr") || rc=$?
  local peaks
  peaks=$(awk '$1 == "disk_peak" { printf "%s ", $3 }' "$work/disk_peak.stderr")
  umount "$here"
  umount "$buffer"
  echo "$peaks$rc"
}

table=$work/disk_peak.txt
{
  printf '%-9s %5s %-7s %-8s %8s %8s %8s %8s  %s\n' shape MB buffer punching here bound buffer bound result
  for mb in $sizes; do
    for shape in $shapes; do
      input=$work/shape-$shape-${mb}M.txt
      [[ -f $input ]] || "$root/bench/shapes.sh" "$shape" $((mb * 1000 * 1000)) "$input"
      size=$(stat -c %s "$input")
      for punch in works refused; do
        for mode in none buffer; do
          say "disk_peak.sh: $shape, $mb MB, buffer $mode, punching $punch"
          read -r here_peak buffer_peak rc < <(run_one "$input" "$mode" "$punch")
          if [[ $mode == none ]]; then
            here_bound=$([[ $punch == works ]] && echo 2.5 || echo 3.0)
            buffer_bound=-
          else
            here_bound=2.2
            buffer_bound=$([[ $punch == works ]] && echo 1.15 || echo 2.0)
          fi
          awk -v s="$shape" -v mb="$mb" -v m="$mode" -v p="$punch" -v size="$size" \
              -v h="$here_peak" -v b="$buffer_peak" -v hb="$here_bound" -v bb="$buffer_bound" \
              -v a="$allowance" -v rc="$rc" 'BEGIN {
            ok = rc == 0 && h <= hb * size + a && (bb == "-" || b <= bb * size + a)
            printf "%-9s %5s %-7s %-8s %8.2f %8s %8s %8s  %s\n", s, mb, m, p, h / size, hb,
                   (m == "none" ? "-" : sprintf("%.2f", b / size)), bb,
                   (rc != 0 ? "exit " rc : ok ? "met" : "MISSED") }'
        done
      done
    done
  done
} | tee "$table"
