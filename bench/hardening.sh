#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the hardening flags cost: builds both programs without them
# (build-bench-plain/, -DHARDENING=OFF) and with them (build-bench-hard/, the
# default), then times and counts both builds in one run, interleaved
# (bench/compare_builds.py says what and how; the ratios are hardened over
# plain). Progress on standard error, results on standard output.
# Usage: bash bench/hardening.sh [runs]
# Exit status as compare_builds.py's. Installs nothing: scripts/setup.sh
# --bench does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-7}

for variant in plain:OFF hard:ON; do
  build=$root/build-bench-${variant%%:*}
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DHARDENING="${variant##*:}" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target packconvert crlfconvert >&2
done
exec /usr/bin/python3 "$root/bench/compare_builds.py" "$root/build-bench-plain" "$root/build-bench-hard" "$runs"
