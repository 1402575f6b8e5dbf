#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the converter's structure on its include graph as the compiler
# walks it (g++ -H, with the include directories the build gives the
# converter, packconvert/ and xml/): no source in packconvert/inputs/,
# packconvert/pack/ or xml/ may reach a header of packconvert/process/,
# directly or through other headers, but process/outofmemory.h, the one way
# a piece ends the run for want of memory. Process concerns (signals,
# descriptors, memory policy, the environment) stay in main.cpp and
# process/. Needs g++ and git only, no build: headers outside the project
# (Qt's, the system's) are taken as found and not walked (-MG).
# Prints each violation as the chain of includes that makes it, and exits 1
# when there is one.
set -euo pipefail
case "${1-}" in
  '') ;;
  -h|--help) sed -n '2,/^set /{/^#/p}' "$0"; exit 0 ;;
  *) echo "structure.sh: unknown argument: $1 (it takes none)" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

allowed=packconvert/process/outofmemory.h
files=$(git ls-files -- 'packconvert/inputs/*.cpp' 'packconvert/inputs/*.h' 'packconvert/pack/*.cpp' \
  'packconvert/pack/*.h' 'xml/*.cpp' 'xml/*.h')
if [ -z "$files" ]; then
  echo "structure.sh: git lists no sources under $root" >&2
  exit 2
fi

violations=""
for file in $files; do
  # -H names every header opened on standard error, one dot per level.
  if ! tree=$(g++ -std=c++17 -MM -MG -H -Ipackconvert -Ixml "$file" 2>&1 >/dev/null); then
    echo "structure.sh: g++ cannot walk the includes of $file:" >&2
    echo "$tree" >&2
    exit 2
  fi
  found=$(awk -v file="$file" -v allowed="$allowed" '
    /^\.+ / {
      depth = index($0, " ") - 1
      chain[depth] = substr($0, depth + 2)
      if (chain[depth] ~ /^packconvert\/process\// && chain[depth] != allowed) {
        line = file
        for (level = 1; level <= depth; ++level)
          line = line " -> " chain[level]
        print line
      }
    }' <<<"$tree")
  if [ -n "$found" ]; then
    violations+="$found"$'\n'
  fi
done

if [ -n "$violations" ]; then
  printf '%s' "$violations" | sort -u
  echo "structure.sh: inputs/, pack/ and xml/ reach into process/ beyond $allowed (above)" >&2
  exit 1
fi
echo "structure.sh: no include from inputs/, pack/ or xml/ into process/ but $allowed"
