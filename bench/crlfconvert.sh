#!/usr/bin/env bash
# Times crlfconvert against unix2dos (the tool people would otherwise reach
# for) and dd (the cost of just moving the bytes) on a 256 MiB text file.
# Goals: at least 8x faster than unix2dos, at most 2x dd's time.
# Usage: bench/crlfconvert.sh [path/to/crlfconvert]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/crlfconvert/crlfconvert}
runs=${RUNS:-5}
size_mib=256

missing=0
if [ ! -x "$binary" ]; then
  echo "crlfconvert not found at $binary: build it (cmake --build build) or pass its path"
  missing=1
fi
for tool in unix2dos dd awk base64 head tr cmp sort; do
  if ! command -v "$tool" >/dev/null; then
    case $tool in
      unix2dos) echo "unix2dos not found: install the Debian package dos2unix (scripts/setup.sh --bench)" ;;
      *) echo "$tool not found: install coreutils/gawk" ;;
    esac
    missing=1
  fi
done
[ "$missing" -eq 0 ] || exit 1

work=$(mktemp -d /var/tmp/crlfconvert-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Random bytes through base64 give printable text; turning '+' into LF and
# '/' into a space gives lines of random length averaging 64 bytes. 3 input
# bytes become 4, so 192 MiB of noise makes 256 MiB of text.
head -c $((size_mib * 3 / 4 * 1024 * 1024)) /dev/urandom | base64 -w 0 | tr '+/' '\n ' > "$work/in"
input_bytes=$(stat -c %s "$work/in")
line_feeds=$(tr -cd '\n' < "$work/in" | wc -c)
echo "input: $input_bytes bytes, $line_feeds lines"

# Seconds taken by one run of the given command, with the previous run's
# dirty pages written back first so no run pays for another's output.
time_once() {
  rm -f "$work/out"
  sync
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

median_time() {
  local i
  for ((i = 0; i < runs; i++)); do
    time_once "$@"
  done | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

# A timing means nothing if the tool did not do the work: the input has no
# CR, so unix2dos and crlfconvert must produce the same bytes.
"$binary" "$work/in" "$work/ours"
unix2dos -q -n "$work/in" "$work/theirs"
expected_bytes=$((input_bytes + line_feeds))
if [ "$(stat -c %s "$work/ours")" -ne "$expected_bytes" ] || ! cmp -s "$work/ours" "$work/theirs"; then
  echo "crlfconvert and unix2dos disagree on the output; not timing"
  exit 1
fi
rm -f "$work/ours" "$work/theirs"

ours=$(median_time "$binary" "$work/in" "$work/out")
unix2dos_time=$(median_time unix2dos -q -n "$work/in" "$work/out")
dd_time=$(median_time dd if="$work/in" of="$work/out" bs=64K)

awk -v ours="$ours" -v u="$unix2dos_time" -v dd="$dd_time" -v runs="$runs" 'BEGIN {
  printf "median of %d runs:\n", runs
  printf "  crlfconvert        %7.3f s\n", ours
  printf "  unix2dos -q -n     %7.3f s\n", u
  printf "  dd bs=64K          %7.3f s\n", dd
  speedup = u / ours; relative = ours / dd
  printf "unix2dos / crlfconvert = %.2fx (goal >= 8x): %s\n", speedup, (speedup >= 8 ? "met" : "NOT met")
  printf "crlfconvert / dd       = %.2fx (goal <= 2x): %s\n", relative, (relative <= 2 ? "met" : "NOT met")
}'
