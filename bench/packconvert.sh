#!/usr/bin/env bash
# Benchmarks packconvert beside ImageMagick and a Pillow script.
# Usage: bash bench/packconvert.sh [packconvert binary] [runs]
# Installs nothing; scripts/setup.sh --bench installs what it needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/packconvert/packconvert}
runs=${2:-7}

missing=()
command -v convert >/dev/null || missing+=(imagemagick)
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import PIL' 2>/dev/null || missing+=(python3-pil)
command -v valgrind >/dev/null || missing+=(valgrind)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Missing Debian packages: ${missing[*]} (bash scripts/setup.sh --bench installs them)" >&2
  exit 2
fi
if [ ! -x "$binary" ]; then
  echo "No packconvert at $binary; build it first (cmake --build build)" >&2
  exit 2
fi
exec /usr/bin/python3 "$root/bench/packconvert_bench.py" "$binary" "$runs"
