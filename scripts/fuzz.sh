#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets in fuzz/ and runs them.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   replay, then fuzz each target for
#                                           SECONDS (default 60), one after another
#   scripts/fuzz.sh --replay [TARGET...]    only run every file of
#                                           fuzz/regressions/<target>/ and
#                                           fuzz/corpus/<target>/ once (quick check)
#
# Targets: conversion picture crlfcopy (default: all). Fuzzing works on a copy
# of the seed corpus in build-fuzz/work/<target>/corpus, so the committed
# corpus stays small; crashes land in build-fuzz/work/<target>/artifacts/.
# One fuzzing process at a time, pinned to one CPU (FUZZ_CPU, default 0);
# FUZZ_OPTIONS adds libFuzzer options, e.g. FUZZ_OPTIONS=-malloc_limit_mb=256.
# Exits non-zero when any replayed input or any fuzzing run fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz/build"
work="$root/build-fuzz/work"

replay_only=0
seconds=60
targets=()
for arg in "$@"; do
  case "$arg" in
    --replay) replay_only=1 ;;
    -h|--help) sed -n '2,/^set /{/^#/p}' "$0"; exit 0 ;;
    conversion|picture|jar|crlfcopy) targets+=("$arg") ;;
    *[!0-9]*|'') echo "fuzz.sh: unknown argument: $arg" >&2; exit 2 ;;
    *) seconds=$arg ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(conversion picture jar crlfcopy)

bash "$root/scripts/setup.sh" --fuzz
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-1}"

pin=()
if command -v taskset >/dev/null; then
  pin=(taskset -c "${FUZZ_CPU:-0}")
fi
# The targets write icons on every input: into memory where there is
# /dev/shm, and into a directory removed at the end even after a crash.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=${TMPDIR:-/tmp}
FUZZ_WORK_BASE=$(mktemp -d "$shm/smileconvert-fuzz.XXXXXX")
export FUZZ_WORK_BASE
trap 'rm -rf "$FUZZ_WORK_BASE"' EXIT

# Every sanitizer report must end the process with a failure.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Options of each target's fuzzing runs, into the array `options` (an array,
# so that a checkout path with blanks stays one argument). The conversion
# lists reach past QTextStream's 16 KiB read buffer, so that lines across its
# refills are tried.
set_options() {
  options=(-rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=30 -print_final_stats=1)
  case "$1" in
    conversion) options+=(-max_len=20000 "-dict=$root/fuzz/conversion.dict") ;;
    picture) options+=(-max_len=4096 "-dict=$root/fuzz/picture.dict") ;;
    jar) options+=(-max_len=65536) ;;
    crlfcopy) options+=(-max_len=8192) ;;
  esac
  # FUZZ_OPTIONS holds blank-separated options; split on blanks only, no globbing.
  local extra=()
  read -r -a extra <<<"${FUZZ_OPTIONS:-}"
  options+=("${extra[@]}")
}

passed=0
failed=0
failures=()

replay() {
  local target=$1 binary="$build/${1}_fuzzer" file ok=1
  local files=()
  for file in "$root/fuzz/regressions/$target"/* "$root/fuzz/corpus/$target"/*; do
    [ -f "$file" ] && files+=("$file")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  # One process per file, so that every failing input is named, not only the first.
  for file in "${files[@]}"; do
    if ! "${pin[@]}" "$binary" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=30 "$file" \
         >"$work/$target/replay.log" 2>&1; then
      echo "FAIL replay $target: ${file#"$root"/}"
      grep -A2 -E '==== fuzz oracle failure|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' \
        "$work/$target/replay.log" | grep -v '^ *#[0-9]' | head -6 | sed 's/^/    /'
      grep -E '^SUMMARY' "$work/$target/replay.log" | sed 's/^/    /'
      ok=0
    fi
  done
  echo "replay $target: ${#files[@]} inputs, $([ $ok = 1 ] && echo ok || echo FAILED)"
  return $((1 - ok))
}

fuzz() {
  local target=$1 binary="$build/${1}_fuzzer" log="$work/$1/fuzz.log"
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  # Seeds are added to what earlier runs found; nothing found is thrown away.
  cp -n "$root/fuzz/corpus/$target"/* "$work/$target/corpus/" 2>/dev/null || true
  echo "fuzz $target: ${seconds}s, log $log"
  local options
  set_options "$target"
  if "${pin[@]}" "$binary" "${options[@]}" -max_total_time="$seconds" \
       -artifact_prefix="$work/$target/artifacts/" "$work/$target/corpus" >"$log" 2>&1; then
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" | sed 's/^/    /'
    return 0
  fi
  echo "FAIL fuzz $target; its input and report:"
  grep -A8 -E '==== fuzz oracle failure|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' "$log" \
    | head -24 | sed 's/^/    /'
  grep -E '^(SUMMARY|artifact_prefix)' "$log" | sed 's/^/    /'
  echo "    keep the input: copy it to fuzz/regressions/$target/ and report the bug"
  return 1
}

for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  status=0
  replay "$target" || status=1
  if [ $replay_only = 0 ] && [ $status = 0 ]; then
    fuzz "$target" || status=1
  fi
  if [ $status = 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$target")
  fi
done

[ $failed = 0 ] || echo "failing targets: ${failures[*]}"
echo "fuzz: $passed passed, $failed failed"
[ $failed = 0 ]
