#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The project's mutation check: puts each fault of scripts/mutations.txt into
# the sources in turn, builds, runs the tests and puts the source back. A
# fault the tests miss is a behaviour no test pins down.
# Usage: bash scripts/mutations.sh [build-dir] [name...]
# The build directory must already be configured (scripts/test.sh does it).
# Prints one line per fault (caught, MISSED, or not built) and a summary;
# exits 1 when a fault is missed or its text is no longer in the sources.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
list=$root/scripts/mutations.txt
jobs=$(nproc)

saved=""
restore() {
  if [ -n "$saved" ]; then
    # A new time stamp, so that the next build compiles the file again.
    cp "$saved" "$target"
    touch "$target"
    rm -f "$saved"
    saved=""
  fi
}
trap restore EXIT

# The sources as they are must pass: otherwise every fault would look caught.
cmake --build "$build" -j"$jobs" >/dev/null
if ! ctest --test-dir "$build" -j"$jobs" --timeout 300 >/dev/null 2>&1; then
  echo "the tests fail without any fault: fix them first" >&2
  exit 2
fi

missed=0
caught=0
broken=0
while IFS= read -r entry; do
  case $entry in '#'* | '') continue ;; esac
  name=${entry%% ;; *}
  rest=${entry#* ;; }
  search=${rest%% ;; *}
  replace=${rest#* ;; }
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qxF "$name"; then
    continue
  fi
  # "\n" in a text stands for a line end, for faults that span two lines.
  search=${search//\\n/$'\n'}
  replace=${replace//\\n/$'\n'}
  mapfile -t files < <(cd "$root" && find packconvert crlfconvert xml -name '*.cpp' -o -name '*.h' | sort \
    | SEARCH=$search perl -ne 'chomp; local $/; open(my $f, "<", $_) or next; my $t = <$f>;
        my $n = () = $t =~ /\Q$ENV{SEARCH}\E/g; print "$_ $n\n" if $n')
  if [ "${#files[@]}" -ne 1 ] || [ "${files[0]##* }" -ne 1 ]; then
    echo "$name: text not found exactly once in the sources (${files[*]:-nowhere}): $search"
    broken=$((broken + 1))
    continue
  fi
  target=$root/${files[0]% *}
  files[0]=${files[0]% *}
  saved=$(mktemp)
  cp -p "$target" "$saved"
  SEARCH=$search REPLACE=$replace perl -0pi -e 's/\Q$ENV{SEARCH}\E/$ENV{REPLACE}/' "$target"
  log=$(mktemp)
  if ! cmake --build "$build" -j"$jobs" >"$log" 2>&1; then
    echo "$name: not built (${files[0]}), see $log"
    broken=$((broken + 1))
  elif ctest --test-dir "$build" -j"$jobs" --timeout 300 --stop-on-failure >"$log" 2>&1; then
    echo "$name: MISSED (${files[0]})"
    missed=$((missed + 1))
    rm -f "$log"
  else
    # The first test that failed; tests still running then are stopped and
    # may be listed as failed too.
    echo "$name: caught by $(grep -m1 -oE 'Test +#[0-9]+: [A-Za-z0-9_]+ [.]+[*]+(Failed|Timeout|Exception)' "$log" | awk '{ print $3 }')"
    caught=$((caught + 1))
    rm -f "$log"
  fi
  restore
done <"$list"
# The sources as they were, built again, so that the build directory holds
# no fault.
cmake --build "$build" -j"$jobs" >/dev/null
echo "caught $caught, missed $missed, not applied or not built $broken"
[ "$missed" -eq 0 ] && [ "$broken" -eq 0 ]
