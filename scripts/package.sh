#!/usr/bin/env bash
# Builds a Release build in build-package/ and makes the Debian package of it
# with CPack; prints the path of the .deb as the last line of its output.
# Installs what that needs on a Debian machine first, as scripts/setup.sh does
# for building: dpkg-dev (dpkg-shlibdeps works out the package's Depends) with
# file, and man-db with groff-base to check the manual pages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-package

bash "$root/scripts/setup.sh"

packages=(dpkg-dev file man-db groff-base)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Tests are left out: they install nothing, and scripts/test.sh runs them.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS=ON -DBUILD_TESTING=OFF
cmake --build "$build" -j"$(nproc)"

# A package left from an earlier version would otherwise be taken for this one.
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)

debs=("$build"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package.sh: expected one .deb in $build, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}

# CPack goes on without Depends when dpkg-shlibdeps finds nothing; a package
# of programs linked to Qt that does not ask for Qt would install broken.
depends=$(dpkg-deb -f "$deb" Depends)
if ! grep -q 'libqt6' <<<"$depends"; then
  echo "package.sh: Depends of $deb names no Qt library: '$depends'" >&2
  exit 1
fi

echo "$deb"
