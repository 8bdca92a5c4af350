#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package of the given build tree into a temporary folder
# (nothing is installed on the system) and checks it:
#   - lintian reports no error and no warning;
#   - the control fields, and the dependencies: none for a static program,
#     the C and C++ libraries for a dynamic one;
#   - it holds exactly the program, the compressed manual page, the
#     copyright file and the changelog (and, for a static program, the
#     lintian override that allows it);
#   - the manual page is the source tree's; the copyright file is in the
#     machine-readable format and carries the holder and the text of LICENSE;
#   - the packaged (stripped) program converts as the build's does.
# Exits 77 (skipped) when cpack, dpkg-deb or lintian is missing.
#
#   tests/package_check.sh BUILD_DIR VERSION static|dynamic SOURCE_DIR
set -euo pipefail

build=$1
version=$2
linkage=$3
src=$4
for tool in cpack dpkg-deb lintian; do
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
fail() {
  printf '%s\n' "$@" >&2
  status=1
}

# lintian prints one line a finding, starting with its level ("E: ", "W: ");
# a notice such as the one about running as root is not a finding.
lintian_status=0
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
if [[ $lintian_status -ne 0 ]] || grep -q '^[EW]: ' "$work/lintian.log"; then
  fail "lintian $(basename "$deb"): exit status $lintian_status" "$(cat "$work/lintian.log")"
fi

check_field() {
  local field=$1 expected=$2 actual
  actual=$(dpkg-deb -f "$deb" "$field")
  [[ $actual == "$expected" ]] || fail "$field: '$actual', expected '$expected'"
}
check_field Package rastrel
check_field Version "$version"
check_field Section graphics
check_field Priority optional
if ! [[ $(dpkg-deb -f "$deb" Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]]; then
  fail "Maintainer: '$(dpkg-deb -f "$deb" Maintainer)', expected 'Name <address>'"
fi
[[ -n $(dpkg-deb -f "$deb" Description) ]] || fail "the Description field is empty"
depends=$(dpkg-deb -f "$deb" Depends)
case $linkage in
  static) [[ -z $depends ]] || fail "Depends: '$depends', expected none for a static program" ;;
  dynamic)
    names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
    expected_libs=(libc6 libstdc++6)
    # The format libraries that the program is linked with.
    needed=$(objdump -p "$build/rastrel" 2>/dev/null | awk '$1 == "NEEDED" { print $2 }')
    grep -q '^libpng16\.so\.16$' <<<"$needed" && expected_libs+=(libpng16-16)
    grep -q '^libjpeg\.so\.62$' <<<"$needed" && expected_libs+=(libjpeg62-turbo)
    for lib in "${expected_libs[@]}"; do
      grep -qxF "$lib" <<<"$names" || fail "Depends: '$depends' lacks $lib"
    done
    ;;
  *) fail "linkage '$linkage': expected static or dynamic" ;;
esac

# Regular files only (directories end in '/'), path names without the
# leading "./".
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
expected=(usr/bin/rastrel usr/share/doc/rastrel/changelog.gz usr/share/doc/rastrel/copyright)
[[ $linkage == static ]] && expected+=(usr/share/lintian/overrides/rastrel)
expected+=(usr/share/man/man1/rastrel.1.gz)
if [[ $files != "$(printf '%s\n' "${expected[@]}")" ]]; then
  fail "package files:" "$files" "expected:" "${expected[@]}"
fi
mode=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/rastrel" { print $1 }')
[[ $mode == -rwxr-xr-x ]] || fail "usr/bin/rastrel has mode '$mode', expected -rwxr-xr-x"

root=$work/root
dpkg-deb -x "$deb" "$root"
if ! gzip -dc "$root/usr/share/man/man1/rastrel.1.gz" | cmp -s - "$src/man/rastrel.1"; then
  fail "usr/share/man/man1/rastrel.1.gz is not man/rastrel.1"
fi

# The copyright file: the format's header line first; every other line a
# field ("Name: value"), a continuation (starting with a space) or the empty
# line between paragraphs; the "Files: *" paragraph names the holder of
# LICENSE and, under "License: MIT", holds its text (" ." for an empty line).
copyright=$root/usr/share/doc/rastrel/copyright
format='Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
[[ $(head -n 1 "$copyright") == "$format" ]] || fail "copyright: the first line is not '$format'"
bad=$(grep -nvE '^([A-Za-z][A-Za-z0-9-]*:( .*)?| .+)?$' "$copyright" || true)
[[ -z $bad ]] || fail "copyright: lines that are neither a field nor a continuation:" "$bad"
files_field() {
  awk -v name="$1" 'BEGIN { RS = ""; FS = "\n" }
    $1 == "Files: *" {
      for (i = 2; i <= NF; i++) {
        if (index($i, name ": ") == 1) { print substr($i, length(name) + 3); on = 1 }
        else if (on && $i ~ /^ /) print ($i == " ." ? "" : substr($i, 2))
        else on = 0
      }
    }' "$copyright"
}
holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")
[[ $(files_field Copyright) == "$holder" ]] || fail "copyright: Copyright is not '$holder'"
licence=$(printf 'MIT\n'; sed '1,/^Copyright (c) /d' "$src/LICENSE" | sed '/./,$!d')
[[ $(files_field License) == "$licence" ]] || fail "copyright: License is not MIT with the text of LICENSE"

# The stripped program still converts: a 2 x 1 PGM to PBM.
printf 'P2\n2 1\n255\n0 255\n' >"$work/in.pgm"
convert_with() {
  local run_status=0
  "$1" "$work/in.pgm" >"$2" 2>/dev/null || run_status=$?
  [[ $run_status -eq 0 ]] || fail "$1 in.pgm: exit status $run_status"
}
convert_with "$build/rastrel" "$work/out.build"
convert_with "$root/usr/bin/rastrel" "$work/out.package"
cmp -s "$work/out.build" "$work/out.package" || fail "the packaged rastrel converts otherwise than $build/rastrel"
exit "$status"
