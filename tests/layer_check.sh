#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a source file includes a header against the layer order
#   core <- tone <- readers, writers <- driver
# (a layer may include its own headers and those of the layers below it;
# readers and writers never include each other). Usage: layer_check.sh SRC
set -u
src=${1:?usage: layer_check.sh SRC-FOLDER}
bad=0
allowed_for() {
  case $1 in
  core) echo "core" ;;
  tone) echo "core tone" ;;
  readers) echo "core tone readers" ;;
  writers) echo "core tone writers" ;;
  driver) echo "core tone readers writers driver" ;;
  *) echo "" ;;
  esac
}
while IFS= read -r -d '' file; do
  layer=${file#"$src"/}
  layer=${layer%%/*}
  allowed=$(allowed_for "$layer")
  if [[ -z $allowed ]]; then
    echo "$file: not in a known layer folder" >&2
    bad=1
    continue
  fi
  while IFS= read -r line; do
    target=${line#*\"}
    target=${target%%/*}
    case " $allowed " in
    *" $target "*) ;;
    *)
      echo "$file: $line (a $layer file may include only: $allowed)" >&2
      bad=1
      ;;
    esac
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find "$src" -name '*.h' -print0 -o -name '*.cpp' -print0)
exit $bad
