#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the manual page renders without a single warning, with groff
# (through preconv, as man(1) does, for a UTF-8 terminal) and with mandoc's
# linter, whichever are installed. Exits 77 (skipped) when neither is.
#
#   tests/man_page_check.sh PAGE
set -uo pipefail

page=$1
checked=0
failed=0

if command -v groff >/dev/null 2>&1; then
  checked=1
  out=$(groff -k -Tutf8 -ww -z -man "$page" 2>&1)
  if [[ $? -ne 0 || -n $out ]]; then
    echo "groff -k -Tutf8 -ww -z -man $page:" >&2
    echo "$out" >&2
    failed=1
  fi
fi

if command -v mandoc >/dev/null 2>&1; then
  checked=1
  out=$(mandoc -T lint -W warning "$page" 2>&1)
  if [[ $? -ne 0 || -n $out ]]; then
    echo "mandoc -T lint -W warning $page:" >&2
    echo "$out" >&2
    failed=1
  fi
fi

if [[ $checked -eq 0 ]]; then
  echo "neither groff nor mandoc is installed: skipped" >&2
  exit 77
fi
exit "$failed"
