#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the sources the way CI does, without building anything:
# - every C++ file git tracks (*.cpp, *.h) is laid out as .clang-format says;
# - shellcheck finds nothing in scripts/*.sh, bench/*.sh and .ci/run.
# Installs clang-format and shellcheck first (scripts/setup.sh --lint, which
# like each of its flags also brings the build's packages). Both checks
# always run; the script names every file that fails one and exits 1
# if any did. The layout clang-format picks differs between its major
# versions: the one this script ran is printed first, and `clang-format -i`
# of that version fixes what it reports.
set -euo pipefail
case "${1-}" in
  '') ;;
  -h|--help) sed -n '2,/^set /{/^#/p}' "$0"; exit 0 ;;
  *) echo "lint.sh: unknown argument: $1 (it takes none)" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh --lint

# Tracked files only: a scratch file or a build tree's generated sources are
# not the project's to judge.
tracked() {
  local listed
  listed=$(git ls-files -- "$@") || {
    echo "lint.sh: cannot ask git for the tracked files under $root" >&2
    exit 2
  }
  [ -n "$listed" ] || {
    echo "lint.sh: git tracks no file matching $*" >&2
    exit 2
  }
  printf '%s\n' "$listed"
}

# clang-format's own report shows every misplaced character; with the whole
# tree unformatted that can run to thousands of lines, so only its start is
# shown, after the list of files, which is what one acts on.
check_format() {
  local listed files=() report unformatted=()
  listed=$(tracked '*.cpp' '*.h') || exit 2
  mapfile -t files <<<"$listed"
  echo "lint.sh: $(clang-format --version | head -n 1) on ${#files[@]} C++ files"
  # An option this version does not know would otherwise be reported once
  # for every file.
  if ! report=$(clang-format --style=file --dump-config 2>&1 >/dev/null); then
    echo "lint.sh: clang-format cannot use .clang-format:" >&2
    echo "$report" >&2
    return 1
  fi
  if report=$(clang-format --style=file --dry-run --Werror "${files[@]}" 2>&1); then
    return 0
  fi
  mapfile -t unformatted < <(sed -n 's/^\(.*\):[0-9][0-9]*:[0-9][0-9]*: error: code should be clang-formatted .*/\1/p' <<<"$report" | sort -u)
  if [ ${#unformatted[@]} -eq 0 ]; then
    # Not a layout finding: a file it could not read, say.
    echo "lint.sh: clang-format failed:" >&2
    head -n 30 <<<"$report" >&2
  else
    echo "lint.sh: clang-format would change ${#unformatted[@]} of ${#files[@]} C++ files:" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    echo "lint.sh: the start of clang-format's report:" >&2
    head -n 30 <<<"$report" >&2
    echo "lint.sh: to fix, run in $root:" >&2
    echo "  clang-format -i ${unformatted[*]}" >&2
  fi
  return 1
}

check_shell() {
  local listed files=()
  listed=$(tracked 'scripts/*.sh' 'bench/*.sh' .ci/run) || exit 2
  mapfile -t files <<<"$listed"
  echo "lint.sh: $(shellcheck --version | sed -n 's/^version: /shellcheck /p') on ${#files[@]} shell scripts"
  if shellcheck "${files[@]}" >&2; then
    return 0
  fi
  echo "lint.sh: shellcheck found the problems above" >&2
  return 1
}

status=0
check_format || status=1
check_shell || status=1
if [ $status = 0 ]; then
  echo "lint.sh: clean"
fi
exit $status
