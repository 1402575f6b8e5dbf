#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a Release build in build-package/ and makes the Debian package of it
# with CPack; prints the path of the .deb as the last line of its output.
# Installs what that needs on a Debian machine first (scripts/setup.sh
# --package): dpkg-dev, whose dpkg-shlibdeps works out the package's Depends,
# with file, man-db with groff-base to check the manual pages, and lintian,
# which judges the package here (an error fails the script; CI holds it to
# more: no warning either).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-package

bash "$root/scripts/setup.sh" --package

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
# of programs linked to Qt and libzip that does not ask for both would
# install broken.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6 libzip; do
  if ! grep -q "$library" <<<"$depends"; then
    echo "package.sh: Depends of $deb names no $library library: '$depends'" >&2
    exit 1
  fi
done

# The version comes from project() in CMakeLists.txt, as for the manual
# pages' footer; the package must carry that one and no other.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
packaged_version=$(dpkg-deb -f "$deb" Version)
if [ -z "$version" ] || [ "${packaged_version%-*}" != "$version" ]; then
  echo "package.sh: $deb has version $packaged_version, the project is '$version'" >&2
  exit 1
fi

# Debian's own judgement of the package, shown in full; its errors are
# packaging faults that no user should meet.
if ! lintian --fail-on error "$deb"; then
  echo "package.sh: lintian finds errors in $deb" >&2
  exit 1
fi

echo "$deb"
