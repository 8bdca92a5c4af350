#!/usr/bin/env bash
# Builds the Debian package of the given build tree into a temporary folder
# (nothing is installed on the system) and checks its control fields and
# that it holds exactly the program and its manual page. Exits 77 (skipped)
# when cpack or dpkg-deb is missing.
#
#   tests/package_check.sh BUILD_DIR VERSION
set -euo pipefail

build=$1
version=$2
for tool in cpack dpkg-deb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: skipped" >&2
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
debs=("$work"/*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  echo "expected one .deb in $work, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}

status=0
check_field() {
  local field=$1 expected=$2 actual
  actual=$(dpkg-deb -f "$deb" "$field")
  if [[ $actual != "$expected" ]]; then
    echo "$field: '$actual', expected '$expected'" >&2
    status=1
  fi
}
check_field Package rastrel
check_field Version "$version"
if [[ -z $(dpkg-deb -f "$deb" Maintainer) || -z $(dpkg-deb -f "$deb" Description) ]]; then
  echo "the Maintainer or Description field is empty" >&2
  status=1
fi

# Regular files only (directories end in '/'), path names without the
# leading "./".
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
expected=$'usr/bin/rastrel\nusr/share/man/man1/rastrel.1'
if [[ $files != "$expected" ]]; then
  echo "package files:" >&2
  echo "$files" >&2
  echo "expected:" >&2
  echo "$expected" >&2
  status=1
fi
mode=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/rastrel" { print $1 }')
if [[ $mode != -rwxr-xr-x ]]; then
  echo "usr/bin/rastrel has mode '$mode', expected -rwxr-xr-x" >&2
  status=1
fi
exit "$status"
