#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmarks packconvert beside ImageMagick and a Pillow script, checking
# every output it times (bench/packconvert_bench.py says how).
# Usage: bash bench/packconvert.sh [packconvert binary] [runs]
# Results on standard output, progress and problems on standard error.
# Exit status: 0 ran and every output checked out (goals not met are
# reported, not failed), 1 a run failed or an output is wrong, 2 a tool or
# the binary is missing. Installs nothing: scripts/setup.sh --bench does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/packconvert/packconvert}
runs=${2:-7}

# Debian's own Python, whose python3-pil the setup script installs.
if [ ! -x /usr/bin/python3 ]; then
  echo "packconvert.sh: no /usr/bin/python3 (bash scripts/setup.sh --bench installs it)" >&2
  exit 2
fi
exec /usr/bin/python3 "$root/bench/packconvert_bench.py" "$binary" "$runs"
