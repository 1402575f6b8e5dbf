#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and testing need on a Debian machine; any of the
# flags, alone or together, adds what that work needs:
#   --bench     the peers and measuring tools of bench/
#   --fuzz      clang and its runtime (libFuzzer, sanitizers) for fuzz/
#   --lint      clang-format and shellcheck, which scripts/lint.sh runs over
#               the files git tracks
#   --package   what scripts/package.sh and CI's package check use
# Says in one line what it installs and where the package manager's output
# goes (a log file, shown in part only when the install fails); does
# nothing when everything is already there. Run as root (or with sudo
# available).
set -euo pipefail

packages=(cmake g++ make pkg-config qt6-base-dev libzip-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev
  libgif-dev libwebp-dev libtiff-dev)
fuzz=0
for arg in "$@"; do
  case "$arg" in
    --bench) packages+=(dos2unix imagemagick python3 python3-pil valgrind time) ;;
    --fuzz) packages+=(clang); fuzz=1 ;;
    --lint) packages+=(clang-format shellcheck git) ;;
    --package) packages+=(dpkg-dev file man-db groff-base lintian) ;;
    -h|--help) sed -n '2,/^set /{/^#/p}' "$0"; exit 0 ;;
    *) echo "setup.sh: unknown argument: $arg (known: --bench --fuzz --lint --package)" >&2; exit 2 ;;
  esac
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
lists_fresh=0
# apt-get and dpkg report every package in several lines even with -qq:
# hundreds on a fresh machine. They go here, made with the first install.
log=""

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Runs a package manager command with its output in the log; on failure
# shows the log's end and stops.
logged() {
  if [ -z "$log" ]; then
    log=$(mktemp "${TMPDIR:-/tmp}/smileconvert-setup.XXXXXX")
  fi
  if ! "$@" >>"$log" 2>&1; then
    echo "failed" >&2
    echo "setup.sh: '$*' failed; the end of $log:" >&2
    tail -n 25 "$log" >&2
    exit 1
  fi
}

refresh_lists() {
  [ $lists_fresh = 1 ] && return 0
  logged $sudo apt-get update -qq
  lists_fresh=1
}

# Installs those of the named packages that are missing, in one line: which,
# where the output went, and whether it worked.
install_missing() {
  local missing=() p
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  printf 'setup.sh: installing %s ... ' "${missing[*]}"
  refresh_lists
  logged $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  echo "done (apt-get's output: $log)"
}

# libFuzzer and the sanitizer runtimes ship per clang major version, and only
# the one matching the compiler links, so it is read off the clang installed
# (by the step above, if it was missing).
install_clang_runtime() {
  local major package
  major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
  if [ -z "$major" ]; then
    echo "setup.sh: cannot read clang's version from 'clang --version'" >&2
    exit 1
  fi
  package=libclang-rt-$major-dev
  if ! installed "$package"; then
    refresh_lists
    # Older Debian releases (clang 13 and before) ship the runtime in the
    # common development package.
    apt-cache show "$package" >/dev/null 2>&1 || package=libclang-common-$major-dev
  fi
  install_missing "$package"
}

install_missing "${packages[@]}"
if [ $fuzz = 1 ]; then
  install_clang_runtime
fi
