#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up the machine, builds packconvert and converts the bundled sample pack
# from the jar the build packs it into (build/examples/kalvoq.jar), as users
# meet packs. The pack is written to build/sample/faces.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target packconvert samplejar
mkdir -p "$build/sample"
cd "$build/sample"
# The pack name is answered on standard input, as a user would type it.
printf 'faces\n' | "$build/packconvert/packconvert" "$build/examples/kalvoq.jar"
echo
echo "Pack written to $build/sample/faces:"
ls -C "$build/sample/faces"
echo
echo "The program is $build/packconvert/packconvert until it is installed"
echo "(README, Installing); only then does a plain 'packconvert' find it."
