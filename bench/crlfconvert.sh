#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times crlfconvert on five shapes of input (10-byte lines, 64-byte lines,
# 1 KiB lines, no LF at all, nothing but LF; 128 MiB each) against the floor
# of its job and against unix2dos. The floor is cat copying, from the page
# cache, a file as large as the expected output: the cost of writing the
# output at all, from a file read in the kernel without a copy through user
# memory, which a converter cannot do. Every round runs every tool on every shape, so a
# disturbance on the machine falls on all of them alike; the figures are the
# medians per tool and shape.
# Goal: crlfconvert within 1.3x of the floor on every shape.
#
# Usage: bench/crlfconvert.sh [path/to/crlfconvert]
#   ROUNDS (default 5), SIZE_MIB (default 128), BENCH_DIR (default /var/tmp)
# Results go to standard output, diagnostics to standard error. Exit status:
# 0 when it ran and every output was right (a goal not met is reported, not a
# failure), 1 when an output was wrong, 2 when a tool or the binary is missing.
set -euo pipefail
export LC_ALL=C # a decimal point in EPOCHREALTIME and awk, whatever the locale

root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/crlfconvert/crlfconvert}
rounds=${ROUNDS:-5}
size=$((${SIZE_MIB:-128} * 1024 * 1024))
goal=1.3

missing=0
if [ ! -x "$binary" ]; then
  echo "crlfconvert not found at $binary: build it (cmake --build build) or pass its path" >&2
  missing=1
fi
for tool in unix2dos cat cmp base64 head tr sort awk stat sync dd; do
  if ! command -v "$tool" >/dev/null; then
    case $tool in
      unix2dos) echo "unix2dos not found: install the Debian package dos2unix (scripts/setup.sh --bench)" >&2 ;;
      *) echo "$tool not found: install coreutils/gawk" >&2 ;;
    esac
    missing=1
  fi
done
[ "$missing" -eq 0 ] || exit 2

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/crlfconvert-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

shapes=(lines10 lines64 lines1k nolf onlylf)
declare -A describe=([lines10]="10-byte lines" [lines64]="64-byte lines" [lines1k]="1 KiB lines"
                     [nolf]="no LF at all" [onlylf]="nothing but LF")
declare -A line_length=([lines10]=10 [lines64]=64 [lines1k]=1024)

# Printable text from random bytes through base64: with no wrapping it holds
# no LF at all, wrapped at n-1 characters it is lines of exactly n bytes. Cut
# to the size; base64 ending on a closed pipe is expected there.
make_input() {
  local shape=$1 file="$work/$1.in"
  case $shape in
    nolf) head -c $((size * 3 / 4 + 3)) /dev/urandom | base64 -w 0 | head -c "$size" > "$file" || true ;;
    onlylf) head -c "$size" /dev/zero | tr '\0' '\n' > "$file" ;;
    *) head -c $((size * 3 / 4 + 3)) /dev/urandom | base64 -w $((line_length[$shape] - 1)) \
         | head -c "$size" > "$file" || true ;;
  esac
  [ "$(stat -c %s "$file")" -eq "$size" ]
}

# The expected output comes from unix2dos and is checked on its own: as long
# as the input plus one byte per LF, and the input again once its CRs are
# taken out (the inputs hold none). It is also the file the floor copies.
make_expected() {
  local shape=$1 in="$work/$1.in" expected="$work/$1.expected"
  local line_feeds
  unix2dos -q -n "$in" "$expected"
  line_feeds=$(tr -cd '\n' < "$in" | wc -c)
  [ "$(stat -c %s "$expected")" -eq $((size + line_feeds)) ] && tr -d '\r' < "$expected" | cmp -s - "$in"
}

run_crlfconvert() { "$binary" "$work/$1.in" "$work/out"; }
run_floor() { cat "$work/$1.expected" > "$work/out"; }
run_unix2dos() { unix2dos -q -n "$work/$1.in" "$work/out"; }
tools=(crlfconvert floor unix2dos)

# The file the tool reads.
source_of() {
  case $1 in
    floor) echo "$work/$2.expected" ;;
    *) echo "$work/$2.in" ;;
  esac
}

declare -A times
wrong=0

# Seconds of one run, after the previous run's output is gone and written
# back, so that no run pays for another's, and with what it reads in the page
# cache: the machine may take pages that went unused for a while out of it.
# A run that fails or leaves other bytes than expected counts as wrong.
time_run() {
  local tool=$1 shape=$2 start end seconds status=0
  rm -f "$work/out"
  cat "$(source_of "$tool" "$shape")" > /dev/null
  sync
  start=$EPOCHREALTIME
  "run_$tool" "$shape" || status=$?
  end=$EPOCHREALTIME
  if [ "$status" -ne 0 ]; then
    echo "$tool on $shape exited with $status" >&2
    wrong=1
  elif ! cmp -s "$work/out" "$work/$shape.expected"; then
    echo "$tool on $shape wrote other bytes than expected" >&2
    wrong=1
  fi
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
  times[$tool,$shape]+="$seconds "
  printf '  %-12s %-8s %s s\n' "$tool" "$shape" "$seconds" >&2
}

median() {
  tr ' ' '\n' <<< "$1" | awk 'NF' | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

echo "making the inputs and their expected outputs in $work" >&2
for shape in "${shapes[@]}"; do
  if ! make_input "$shape"; then
    echo "could not make the input '${describe[$shape]}'" >&2
    exit 2
  fi
  if ! make_expected "$shape"; then
    echo "unix2dos's output for '${describe[$shape]}' is not the input with a CR before every LF" >&2
    exit 1
  fi
done

# A file just written in small pieces (through a pipe, or by unix2dos) sits in
# the page cache in 4 KiB pages, which makes every read of it about twice as
# slow as of a file read in from the disk, which read-ahead brings in large
# pieces. The inputs and the floor's files are dropped from the cache and read
# back, so every tool reads from the page cache as it holds any file that was
# not just written.
sync
for shape in "${shapes[@]}"; do
  for file in "$work/$shape.in" "$work/$shape.expected"; do
    dd if="$file" iflag=nocache count=0 status=none
    cat "$file" > /dev/null
  done
done

for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds" >&2
  for shape in "${shapes[@]}"; do
    for tool in "${tools[@]}"; do
      time_run "$tool" "$shape"
    done
  done
done
rm -f "$work/out"

flags=$(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null | tr ' ' '\n' \
          | grep -xE 'sse2|avx2|avx512f|avx512bw|avx512_vbmi2' | tr '\n' ' ' || true)
echo "crlfconvert: $binary"
echo "CPU: $(grep -m1 '^model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2- | sed 's/^ *//'), flags for its paths: ${flags:-none}"
echo "inputs of $((size / 1024 / 1024)) MiB; median seconds of $rounds interleaved rounds;" \
     "floor = cat of a file as large as the output"
printf '%-16s %10s %12s %10s %10s %12s %14s\n' shape "output MiB" crlfconvert floor unix2dos \
       "crlf/floor" "unix2dos/crlf"
met=0
for shape in "${shapes[@]}"; do
  ours=$(median "${times[crlfconvert,$shape]}")
  floor=$(median "${times[floor,$shape]}")
  theirs=$(median "${times[unix2dos,$shape]}")
  output_mib=$(awk -v b="$(stat -c %s "$work/$shape.expected")" 'BEGIN { printf "%.1f", b / 1048576 }')
  line=$(awk -v shape="${describe[$shape]}" -v mib="$output_mib" -v o="$ours" -v f="$floor" -v u="$theirs" \
             -v goal="$goal" 'BEGIN {
    ratio = o / f
    printf "%-16s %10s %12.3f %10.3f %10.3f %11.2fx %13.1fx  %s\n", shape, mib, o, f, u, ratio, u / o,
           (ratio <= goal ? "within " goal "x" : "NOT within " goal "x")
  }')
  echo "$line"
  case $line in *NOT*) ;; *) met=$((met + 1)) ;; esac
done
echo "goal crlfconvert <= ${goal}x floor: met on $met of ${#shapes[@]} shapes"

if [ "$wrong" -ne 0 ]; then
  echo "some outputs were wrong (see above): the timings mean nothing" >&2
  echo "outputs: WRONG"
  exit 1
fi
echo "outputs: all $((rounds * ${#shapes[@]} * ${#tools[@]})) identical to the expected bytes"
