#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine; does nothing
# when everything is already there. Run as root (or with sudo available).
set -euo pipefail

packages=(cmake g++ make pkg-config qt6-base-dev)
if [ "${1:-}" = "--bench" ]; then
  packages+=(dos2unix imagemagick python3 python3-pil valgrind time)
fi
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [ "${1:-}" = "--package" ]; then
  packages+=(dpkg-dev file man-db groff-base)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
