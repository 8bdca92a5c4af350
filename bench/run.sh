#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times rastrel against the converters a user would otherwise reach for
# (netpbm, ImageMagick, GraphicsMagick, vips), on the same generated inputs in
# the same run, and prints three Markdown tables:
#   1. per job the median time of rastrel (and of a baseline binary when one
#      is given, with the ratio new / old), the median of each peer, the
#      ratio fastest peer / rastrel (above 1 means rastrel is faster) and the
#      peak resident set size;
#   2. the floor of each job: `cat` of its input, `cat` of rastrel's output
#      and one shell that reads the input and writes the output bytes, next
#      to rastrel's median, so the distance to what the machine can do at
#      all shows;
#   3. what each command wrote (format, size, bytes), so a peer that does
#      other work than its label says stands out.
#
# Every job runs once per sink: its output to /dev/null ("null"), into a pipe
# read by `cat > /dev/null` ("pipe") and into a file that each run truncates
# ("file"); the floors of a job are measured into the same sink.
#
# By default it builds its own Release binary in build-bench/; it makes its
# inputs in a temporary folder (removed at the end) and installs missing tools
# with apt-get when it can (root or sudo). A peer that is not installed is
# "absent", a command that fails on its input is "failed"; neither stops the
# run. A job that a rastrel binary does not support yet is "n/a" for it.
#
# Environment:
#   BENCH_SCALE     size of the inputs in percent of 4000 x 3000 (default 100);
#                   e.g. BENCH_SCALE=25 for a quick trial at 1000 x 750
#   BENCH_RUNS      timed runs per command, at least 5 (default 5)
#   BENCH_LOOP      files in the small-files loop (default 200)
#   BENCH_RASTREL   the rastrel binary to time, instead of building one
#   BENCH_BASELINE  an older rastrel binary, timed on every rastrel job too
#   BENCH_SINKS     the sinks, a subset of "null pipe file" (default all three)
#   BENCH_JOBS      only the jobs whose label contains this text (default all)
#   BENCH_INSTALL   0 to install nothing (default 1)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scale=${BENCH_SCALE:-100}
runs=${BENCH_RUNS:-5}
loop=${BENCH_LOOP:-200}
given=${BENCH_RASTREL:-}
baseline=${BENCH_BASELINE:-}
sinks=${BENCH_SINKS:-null pipe file}
only=${BENCH_JOBS:-}
for s in $sinks; do
  [[ $s == null || $s == pipe || $s == file ]] || { echo "BENCH_SINKS: null, pipe or file, not $s" >&2; exit 2; }
done
[[ $scale =~ ^[0-9]+$ && $scale -ge 1 && $scale -le 400 ]] || { echo "BENCH_SCALE must be 1..400" >&2; exit 2; }
[[ $runs =~ ^[0-9]+$ ]] || { echo "BENCH_RUNS must be a number" >&2; exit 2; }
[[ $loop =~ ^[0-9]+$ && $loop -ge 1 && $loop -le 10000 ]] || { echo "BENCH_LOOP must be 1..10000" >&2; exit 2; }
((runs >= 5)) || runs=5
for b in "$given" "$baseline"; do
  [[ -z $b || -x $b ]] || { echo "not an executable file: $b" >&2; exit 2; }
done
# Absolute paths: the commands run from hyperfine's shell.
[[ -z $given ]] || given=$(cd "$(dirname "$given")" && pwd)/$(basename "$given")
[[ -z $baseline ]] || baseline=$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")

note() { printf '%s\n' "$*" >&2; }
have() { command -v "$1" >/dev/null 2>&1; }

# ---- tools ------------------------------------------------------------------

install_missing() {
  [[ ${BENCH_INSTALL:-1} != 0 ]] || return 0
  have apt-get || return 0
  local want=()
  if [[ -z $given ]]; then
    have cmake || want+=(cmake)
    have c++ || want+=(g++)
    have make || want+=(make)
  fi
  have hyperfine || want+=(hyperfine)
  [[ -x /usr/bin/time ]] || want+=(time)
  have python3 || have jq || want+=(jq)
  have ppmtopgm || want+=(netpbm)
  have convert || have magick || want+=(imagemagick)
  have gm || want+=(graphicsmagick)
  have vips || want+=(libvips-tools)
  ((${#want[@]})) || return 0
  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    have sudo || { note "not root and no sudo: not installing ${want[*]}"; return 0; }
    sudo=(sudo)
  fi
  note "installing: ${want[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update >&2 || true
  if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${want[@]}" >&2; then
    local p
    for p in "${want[@]}"; do
      "${sudo[@]}" apt-get install -y --no-install-recommends "$p" >&2 || note "could not install $p"
    done
  fi
}

install_missing
have hyperfine || { note "hyperfine is required"; exit 1; }
[[ -x /usr/bin/time ]] || { note "/usr/bin/time (GNU time) is required"; exit 1; }
have python3 || have jq || { note "python3 or jq is required"; exit 1; }

# ImageMagick: version 7's magick, else version 6 by its own name (Debian's
# convert is a link to it, and anything earlier on PATH may be a wrapper).
im=""
for c in magick convert-im6.q16 convert; do
  if have "$c"; then im=$(command -v "$c"); break; fi
done

# ---- build ------------------------------------------------------------------

# make_chart makes the inputs; it is built even when the binary is given.
targets=(make_chart)
[[ -n $given ]] || targets+=(rastrel)
note "building ${targets[*]} (Release) in build-bench/"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DRASTREL_TESTS=OFF >&2
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}" >&2
rastrel=${given:-$root/build-bench/rastrel}
make_chart=$root/build-bench/make_chart
note "rastrel under test: $rastrel${baseline:+; baseline: $baseline}"

# ---- inputs -----------------------------------------------------------------

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

w=$((4000 * scale / 100)); h=$((3000 * scale / 100))
((w >= 16)) || w=16
((h >= 12)) || h=12
dw=$((w / 4)); dh=$((h / 4))
uw=$((w * 2)); uh=$((h * 2))

note "making inputs in $work: photo ${w}x${h} (plain, shadowed, 16-bit), $loop small files"
"$make_chart" "$w" "$h" photo >"$work/photo.ppm"
"$make_chart" "$w" "$h" shadowed >"$work/shadowed.ppm"
"$make_chart" "$w" "$h" photo16 >"$work/photo16.ppm"
"$make_chart" 64 48 photo >"$work/small.ppm"
for p in photo shadowed; do
  if have ppmtopgm; then
    ppmtopgm "$work/$p.ppm" >"$work/$p.pgm"
  else
    "$rastrel" -pgm "$work/$p.ppm" >"$work/$p.pgm" 2>/dev/null || true
  fi
done
"$rastrel" "$work/photo.pgm" >"$work/photo.pbm" 2>/dev/null || true

# The small files: 64 x 48 tiles of one photo-like scene, 20 to a row, so
# each conversion reads a picture of its own.
make_tiles() {
  local rows=$(((loop + 19) / 20)) i x y
  local tw=1280 th=$((rows * 48))
  mkdir "$work/small"
  "$make_chart" "$tw" "$th" photo >"$work/tiles.ppm"
  for ((i = 0; i < loop; i++)); do
    x=$((i % 20 * 64)); y=$((i / 20)); y=$((y * 48))
    "$rastrel" -ppm "-trim=$x,$((tw - 64 - x)),$y,$((th - 48 - y))" "$work/tiles.ppm" \
      >"$work/small/$(printf %05d "$i").ppm" 2>/dev/null || return 1
  done
}
make_tiles || note "could not cut the small files"

# Black and white, for the peers' error diffusion onto two levels.
printf 'P1\n2 1\n0 1\n' >"$work/bw.pbm"

# The 256-colour GIFs are rastrel's own; its colour table, taken from the
# file, is the one the peers' colour diffusion maps onto, so that every
# command of that job spreads its error over the same 256 colours.
have_gif=0
if "$rastrel" -gif "$work/photo.ppm" >"$work/photo.gif" 2>/dev/null &&
  "$rastrel" -gif "$work/small.ppm" >"$work/small.gif" 2>/dev/null &&
  [[ $(head -c 6 "$work/small.gif") == GIF8[79]a ]]; then
  have_gif=1
fi
# Screen packed byte 0xF7: a global table of 256 entries right after the
# 13-byte header and screen descriptor.
if ((have_gif)) && [[ $(od -An -tx1 -j10 -N1 "$work/small.gif" | tr -d ' ') == f7 ]]; then
  { printf 'P6\n256 1\n255\n'; dd if="$work/small.gif" bs=1 skip=13 count=768 status=none; } >"$work/pal.ppm"
else
  note "no colour table from rastrel's GIF: the peers map onto 2-4-2 levels of their own"
  {
    printf 'P6\n256 1\n255\n'
    for ((i = 0; i < 256; i++)); do
      # shellcheck disable=SC2059 # the format is the octal escape being built
      printf "\\$(printf %03o $(((i >> 6 & 3) * 85)))\\$(printf %03o $(((i >> 2 & 15) * 17)))\\$(printf %03o $(((i & 3) * 85)))"
    done
  } >"$work/pal.ppm"
fi

# The photo as PNG (pnmtopng's, else rastrel's own) and as a baseline JPEG of
# quality 90 (cjpeg's, else ImageMagick's), for the PNG and JPEG jobs.
have_png=0
if { have pnmtopng && pnmtopng "$work/photo.ppm" >"$work/photo.png" 2>/dev/null; } ||
  "$rastrel" -png "$work/photo.ppm" >"$work/photo.png" 2>/dev/null; then
  [[ $(head -c 4 "$work/photo.png" | tail -c 3) == PNG ]] && have_png=1
fi
have_jpeg=0
if { have cjpeg && cjpeg -quality 90 "$work/photo.ppm" >"$work/photo.jpg" 2>/dev/null; } ||
  { [[ -n $im ]] && "$im" "$work/photo.ppm" -quality 90 "jpeg:$work/photo.jpg" 2>/dev/null; }; then
  [[ -s $work/photo.jpg ]] && have_jpeg=1
fi
# Whether a rastrel binary reads PNG or JPEG, or writes PNG (probed on the
# small picture): an older one is "n/a" for those jobs.
{ have pnmtopng && pnmtopng "$work/small.ppm" >"$work/small.png" 2>/dev/null; } ||
  "$rastrel" -png "$work/small.ppm" >"$work/small.png" 2>/dev/null || true
{ have cjpeg && cjpeg "$work/small.ppm" >"$work/small.jpg" 2>/dev/null; } ||
  { [[ -n $im ]] && "$im" "$work/small.ppm" "jpeg:$work/small.jpg" 2>/dev/null; } || true
probe() { # binary target source magic
  "$1" -q "$2" "$3" >"$work/probe.out" 2>/dev/null && [[ $(head -c 4 "$work/probe.out") == *"$4"* ]]
}
reads_png() { probe "$1" -ppm "$work/small.png" P6; }
reads_jpeg() { probe "$1" -ppm "$work/small.jpg" P6; }
writes_png() { probe "$1" -png "$work/small.ppm" PNG; }

# The same picture decoded, for checking a re-encoded GIF.
decode_gif() {
  if have giftopnm; then giftopnm "$1" 2>/dev/null
  elif [[ -n $im ]]; then "$im" "$1" ppm:-
  else return 1
  fi
}

# An interlaced copy of a GIF with the same colour table and pixels, by the
# first tool that makes one; igif_maker names it.
igif_maker=""
make_interlaced() { # source.gif target.gif
  local how
  for how in pamtogif im gifsicle; do
    case $how in
      pamtogif) { have giftopnm && have pamtogif; } || continue
        giftopnm "$1" 2>/dev/null | pamtogif -interlace -mapfile="$work/pal.ppm" >"$2" 2>/dev/null || continue ;;
      im) [[ -n $im ]] || continue
        "$im" "$1" -interlace GIF "gif:$2" 2>/dev/null || continue ;;
      gifsicle) have gifsicle || continue
        gifsicle --interlace "$1" >"$2" 2>/dev/null || continue ;;
    esac
    if cmp -s <(decode_gif "$1") <(decode_gif "$2"); then igif_maker=$how; return 0; fi
    note "$how made an interlaced GIF with other pixels"
  done
  return 1
}
have_igif=0
if ((have_gif)) && make_interlaced "$work/photo.gif" "$work/photo-i.gif" &&
  make_interlaced "$work/small.gif" "$work/small-i.gif"; then
  have_igif=1
fi

# Whether a rastrel binary reads interlaced GIFs: it must turn the small
# interlaced file into the very bytes it makes from the plain one.
# Whether a binary has the resampling filters.
has_filters() { # binary
  "$1" -q -ppm -filter=box "$work/small.ppm" >/dev/null 2>&1
}

reads_interlaced() { # binary
  ((have_igif)) || return 1
  "$1" -ppm "$work/small-i.gif" >"$work/probe-i.ppm" 2>/dev/null &&
    "$1" -ppm "$work/small.gif" >"$work/probe.ppm" 2>/dev/null &&
    cmp -s "$work/probe-i.ppm" "$work/probe.ppm"
}

# ---- measuring --------------------------------------------------------------

q() { printf '%q' "$1"; }

# Medians in seconds from a hyperfine JSON export, one a line.
medians() {
  if have python3; then
    python3 -c 'import json,sys
for r in json.load(open(sys.argv[1]))["results"]: print(r["median"])' "$1"
  else
    jq -r '.results[].median' "$1"
  fi
}

fmt_time() {
  awk -v t="$1" 'BEGIN { if (t >= 1) printf "%.2f s", t; else if (t >= 0.1) printf "%.3f s", t;
                         else printf "%.1f ms", t * 1000 }'
}
fmt_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f x", a / b }'; }
fmt_bytes() {
  awk -v n="$1" 'BEGIN { if (n >= 1e6) printf "%.2f MB", n / 1e6; else if (n >= 1e4) printf "%.1f kB", n / 1e3;
                         else printf "%d B", n }'
}

# The kind and size of each image file: "P4 4000x3000", "GIF87a 4000x3000
# interlaced"; for files that hold many images, the first one's.
describe() {
  have python3 || { local f; for f; do echo "?"; done; return; }
  python3 - "$@" <<'EOF'
import sys
def pnm(d):
    fields, i = [], 2
    while len(fields) < 2 and i < len(d):
        if d[i:i + 1].isspace(): i += 1
        elif d[i:i + 1] == b'#':
            e = d.find(b'\n', i)
            i = len(d) if e < 0 else e + 1
        else:
            j = i
            while j < len(d) and not d[j:j + 1].isspace(): j += 1
            fields.append(d[i:j].decode('ascii', 'replace')); i = j
    return '%s %s' % (d[:2].decode('ascii', 'replace'), 'x'.join(fields))
def gif(d):
    if len(d) < 13: return 'GIF, cut short'
    at = 13 + (3 << ((d[10] & 7) + 1) if d[10] & 0x80 else 0)
    for _ in range(16):  # extensions before the image, each sub-block by sub-block
        if at >= len(d) or d[at] != 0x21: break
        at += 2
        while at < len(d) and d[at]: at += d[at] + 1
        at += 1
    if at + 10 > len(d) or d[at] != 0x2C: return d[:6].decode('ascii', 'replace') + ', no image'
    w, h = d[at + 5] | d[at + 6] << 8, d[at + 7] | d[at + 8] << 8
    return '%s %dx%d%s' % (d[:6].decode('ascii', 'replace'), w, h, ' interlaced' if d[at + 9] & 0x40 else '')
for name in sys.argv[1:]:
    d = open(name, 'rb').read(65536)
    if d[:8] == b'\x89PNG\r\n\x1a\n' and len(d) >= 29:
        kinds = {0: 'gray', 2: 'RGB', 3: 'palette', 4: 'gray+alpha', 6: 'RGBA'}
        print('PNG %dx%d %d-bit %s%s' % (int.from_bytes(d[16:20], 'big'), int.from_bytes(d[20:24], 'big'), d[24],
                                         kinds.get(d[25], '?'), ' interlaced' if d[28] else ''))
    elif d[:2] == b'\xff\xd8':
        print('JPEG')
    else:
        print(pnm(d) if d[:1] == b'P' else gif(d) if d[:3] == b'GIF' else 'unknown')
EOF
}

# Peak resident set size of one run, in MiB.
peak_rss() { # binary args...
  /usr/bin/time -f %M -o "$work/rss.txt" "$@" >/dev/null 2>&1 || { echo "failed"; return; }
  awk '{ v = $1 } END { printf "%.1f MiB", v / 1024 }' "$work/rss.txt"
}

# Times each of cmds[] (named by names[]) with hyperfine and fills
# results[] with the medians. When a command fails under hyperfine, the
# commands are timed one by one, and the failing one's result is "failed".
time_commands() {
  local args=() i
  results=()
  for i in "${!cmds[@]}"; do args+=(--command-name "${names[$i]}" "${cmds[$i]}"); done
  if hyperfine --warmup 1 --runs "$runs" --style basic --export-json "$work/job.json" "${args[@]}" \
    >"$work/hyperfine.log" 2>&1; then
    mapfile -t results < <(medians "$work/job.json")
    return
  fi
  note "hyperfine failed on the job; timing its commands one by one"
  for i in "${!cmds[@]}"; do
    if hyperfine --warmup 1 --runs "$runs" --style basic --export-json "$work/job.json" \
      --command-name "${names[$i]}" "${cmds[$i]}" >"$work/hyperfine.log" 2>&1; then
      results[i]=$(medians "$work/job.json")
    else
      note "  ${names[$i]} failed:"; tail -n 3 "$work/hyperfine.log" >&2
      results[i]=failed
    fi
  done
}

# ---- jobs -------------------------------------------------------------------

main_rows=(); floor_rows=(); output_rows=()
jobs_done=0

is_num() { [[ ${1:-} =~ ^[0-9.eE+-]+$ ]]; }

# The shell code that runs a command template on the job's input: @IN@ is
# the input file, or each file of the input folder in turn.
for_input() { # template
  if [[ -d $job_input ]]; then
    printf 'for f in %s/*; do %s; done' "$(q "$job_input")" "${1//@IN@/\"\$f\"}"
  else
    printf '%s' "${1//@IN@/$(q "$job_input")}"
  fi
}

# Runs a template once with its output in FILE; true when it ends well and
# writes something. Its error output is kept in FILE.err.
try_once() { # template file
  sh -c "{ $(for_input "$1"); } >$(q "$2") 2>$(q "$2.err")" && [[ -s $2 ]]
}

# Adds a command to time; its output goes to the sink of the round (see
# sink_redirect), its error output is discarded.
add_command() { # kind name template
  kinds+=("$1"); names+=("$2"); tmpls+=("$3")
  bodies+=("$(for_input "$3")")
}

# The redirection of a sink, after a command's braces.
sink_redirect() { # sink
  case $1 in
    null) printf '>/dev/null' ;;
    pipe) printf '| cat >/dev/null' ;;
    file) printf '>%s' "$(q "$work/sink.out")" ;;
  esac
}

# Notes what a command wrote: its kind, size and bytes, and whether they are
# the bytes of the job's reference output (rastrel's when it has one). The
# first output kept becomes the reference; the others are removed.
record_output() { # name file
  local text
  text="$1 $(describe "$2"), $(fmt_bytes "$(wc -c <"$2")")"
  if [[ -z $ref_file ]]; then
    ref_file=$2; ref_name=$1
  else
    cmp -s "$2" "$ref_file" && text+=" (= $ref_name)"
    rm -f "$2"
  fi
  outputs_text+="${outputs_text:+; }$text"
}

# job LABEL INPUT RASTREL-ARGS PEER...
#   INPUT is a file, or a folder whose files are converted one process each.
#   RASTREL-ARGS are the options rastrel gets before the input. Each PEER is
#   "name :: tools :: command": the command reads @IN@ and writes the
#   converted image to standard output; the peer is absent when one of its
#   tools is missing. A job that a binary may not support yet is run with
#   needs=FUNCTION: a binary that FUNCTION refuses is "n/a" for the job.
job() {
  local label=$1 rargs=$3 needs_fn=${needs:-}
  job_input=$2
  shift 3
  if [[ -n $only && $label != *"$only"* ]]; then return 0; fi
  jobs_done=$((jobs_done + 1))
  note "job $jobs_done: $label"
  local dir=$work/out/$jobs_done
  mkdir -p "$dir"
  kinds=(); names=(); tmpls=(); bodies=(); cmds=(); results=()
  ref_file=""; ref_name=""; outputs_text=""

  # rastrel, then the baseline: "n/a", "failed", or timed with its peak RSS.
  local -A state=() rss=()
  local role bin tag first=$job_input files
  if [[ -d $job_input ]]; then files=("$job_input"/*); first=${files[0]}; fi
  for role in new old; do
    if [[ $role == new ]]; then bin=$rastrel; tag=rastrel; else bin=$baseline; tag=baseline; fi
    [[ -n $bin ]] || continue
    local tmpl
    tmpl="$(q "$bin") $rargs @IN@"
    if [[ -n $needs_fn ]] && ! "$needs_fn" "$bin"; then
      state[$role]="n/a"
    elif ! try_once "$tmpl" "$dir/$tag"; then
      state[$role]="failed"
      note "  $tag failed: $(head -c 300 "$dir/$tag.err" | tr '\n' ' ')"
    else
      state[$role]="timed"
      add_command "$role" "$tag" "$tmpl"
      record_output "$tag" "$dir/$tag"
      # shellcheck disable=SC2086 # the options are separate words
      rss[$role]=$(peak_rss "$bin" $rargs "$first")
    fi
  done

  local peer name rest tools cmd t ok n peer_cells=()
  for peer in "$@"; do
    name=${peer%% :: *}; rest=${peer#* :: }
    tools=${rest%% :: *}; cmd=${rest#* :: }
    ok=1
    [[ -n ${tools// /} ]] || ok=0
    for t in $tools; do
      have "$t" || ok=0
    done
    n=${#bodies[@]}
    if ((!ok)); then
      peer_cells+=("$name absent")
    elif ! try_once "$cmd" "$dir/$n"; then
      peer_cells+=("$name failed")
      note "  $name failed: $(head -c 300 "$dir/$n.err" | tr '\n' ' ')"
    else
      peer_cells+=("$name @$n")
      add_command peer "$name" "$cmd"
      record_output "$name" "$dir/$n"
    fi
  done

  # The floors, into the round's sink: cat of the input; cat of the output
  # bytes (the reference output); and one shell that reads the input (to
  # /dev/null) and writes the output bytes, as the converter does. For a
  # folder, one of each per file, as the job runs one converter per file.
  local in_bytes out_bytes="-" ref_note=""
  in_bytes=$(find "$job_input" -type f -exec cat {} + | wc -c)
  add_command floor-in "floor: cat input" "cat @IN@"
  if [[ -n $ref_file ]]; then
    out_bytes=$(wc -c <"$ref_file")
    [[ $ref_name == rastrel ]] || ref_note=" ($ref_name's)"
    if [[ -d $job_input ]]; then
      local f ref_tmpl="" each=$dir/each
      for n in "${!names[@]}"; do
        [[ ${names[$n]} == "$ref_name" ]] && { ref_tmpl=${tmpls[$n]}; break; }
      done
      mkdir "$each"
      for f in "$job_input"/*; do
        sh -c "${ref_tmpl//@IN@/$(q "$f")}" >"$each/${f##*/}" 2>/dev/null || true
      done
      kinds+=(floor-out); names+=("floor: cat output"); tmpls+=("")
      bodies+=("for f in $(q "$each")/*; do cat \"\$f\"; done")
      add_command floor-both "floor: input and output" "cat @IN@ >/dev/null; cat $(q "$each")/\"\${f##*/}\""
    else
      kinds+=(floor-out); names+=("floor: cat output"); tmpls+=("")
      bodies+=("cat $(q "$ref_file")")
      add_command floor-both "floor: input and output" "cat @IN@ >/dev/null; cat $(q "$ref_file")"
    fi
  fi

  local sink
  for sink in $sinks; do
    cmds=()
    for n in "${!bodies[@]}"; do cmds+=("{ ${bodies[$n]}; } 2>/dev/null $(sink_redirect "$sink")"); done
    time_commands
    job_rows "$label" "$sink"
  done
  output_rows+=("| $label | ${outputs_text//|/\\|} |")
  rm -rf "$dir"
}

# The rows of the main and floor tables for one sink of the job (it sees
# the job's state, rss, peer_cells, results and sizes).
job_rows() { # label sink
  local label=$1 sink=$2 n

  # Medians by role; a number, or the text for a command that did not run.
  local -A med=()
  for n in "${!kinds[@]}"; do
    case ${kinds[$n]} in new | old | floor-*) med[${kinds[$n]}]=${results[$n]} ;; esac
  done
  # The time cell of rastrel or the baseline (it sees this job's state and med).
  cell_for() { # role
    local r=$1
    if [[ ${state[$r]:-} != timed ]]; then echo "${state[$r]:--}"
    elif is_num "${med[$r]:-}"; then fmt_time "${med[$r]}"
    else echo failed
    fi
  }

  local fastest="" peers_text="" cell idx v
  for cell in "${peer_cells[@]}"; do
    if [[ $cell == *" @"* ]]; then
      idx=${cell##* @}; v=${results[$idx]}
      if is_num "$v"; then
        cell="${cell% @*} $(fmt_time "$v")"
        if [[ -z $fastest ]] || awk -v a="$v" -v b="$fastest" 'BEGIN { exit !(a < b) }'; then
          fastest=$v
        fi
      else
        cell="${cell% @*} failed"
      fi
    fi
    peers_text+="${peers_text:+; }$cell"
  done

  local ratio="-" newold="-"
  if is_num "${med[new]:-}" && [[ -n $fastest ]]; then ratio=$(fmt_ratio "$fastest" "${med[new]}"); fi
  if is_num "${med[new]:-}" && is_num "${med[old]:-}"; then newold=$(fmt_ratio "${med[new]}" "${med[old]}"); fi
  local row
  row="| $label | $sink | $(cell_for new) |"
  [[ -z $baseline ]] || row+=" $(cell_for old) | $newold |"
  row+=" ${peers_text//|/\\|} | $ratio | ${rss[new]:--} |"
  [[ -z $baseline ]] || row+=" ${rss[old]:--} |"
  main_rows+=("$row")

  local row2 fl
  row2="| $label | $sink | $(fmt_bytes "$in_bytes") |"
  if [[ $out_bytes == - ]]; then row2+=" - |"; else row2+=" $(fmt_bytes "$out_bytes")$ref_note |"; fi
  for fl in floor-in floor-out floor-both; do
    if is_num "${med[$fl]:-}"; then row2+=" $(fmt_time "${med[$fl]}") |"; else row2+=" ${med[$fl]:--} |"; fi
  done
  row2+=" $(cell_for new) |"
  if is_num "${med[new]:-}" && is_num "${med[floor-both]:-}"; then
    row2+=" $(fmt_ratio "${med[new]}" "${med[floor-both]}") |"
  else
    row2+=" - |"
  fi
  floor_rows+=("$row2")
}

# A job that cannot run for want of an input is still listed.
no_input() { # label reason
  if [[ -n $only && $1 != *"$only"* ]]; then return 0; fi
  main_rows+=("| $1 | - | n/a |$([[ -z $baseline ]] || echo ' n/a | - |') $2 | - | - |$([[ -z $baseline ]] || echo ' - |')")
  floor_rows+=("| $1 | - | - | - | - | - | - | n/a | - |")
  output_rows+=("| $1 | $2 |")
}

M=$(q "$work/pal.ppm")
BW=$(q "$work/bw.pbm"); I=$(q "$im")
hscale=$(awk -v a="$dw" -v b="$w" 'BEGIN { printf "%.9f", a / b }')
vscale=$(awk -v a="$dh" -v b="$h" 'BEGIN { printf "%.9f", a / b }')

# Error diffusion onto black and white: pgmtopbm -floyd, pamditherbw -fs
# (which diffuses in linear light, so its picture is darker), ImageMagick's
# Floyd-Steinberg remap and GraphicsMagick's remap (GraphicsMagick diffuses
# along a Hilbert curve). ImageMagick's and GraphicsMagick's -monochrome are
# left out: they split the picture at two chosen grays, not at black and
# white, and lose the tone.
job "PPM to PBM, error diffusion" "$work/photo.ppm" "" \
  "ppmtopgm | pgmtopbm -floyd :: ppmtopgm pgmtopbm :: ppmtopgm @IN@ | pgmtopbm -floyd" \
  "ppmtopgm | pamditherbw -fs | pamtopnm :: ppmtopgm pamditherbw pamtopnm :: ppmtopgm @IN@ | pamditherbw -fs | pamtopnm" \
  "ImageMagick -dither FloydSteinberg -remap b/w :: $im :: $I @IN@ -colorspace gray -dither FloydSteinberg -remap $BW pbm:-" \
  "GraphicsMagick -map b/w :: gm :: gm convert @IN@ -colorspace gray -map $BW pbm:-"

job "PGM to PBM, 8 x 8 ordered" "$work/photo.pgm" "-dither=dt" \
  "pgmtopbm -dither8 :: pgmtopbm :: pgmtopbm -dither8 @IN@" \
  "pamditherbw -dither8 | pamtopnm :: pamditherbw pamtopnm :: pamditherbw -dither8 @IN@ | pamtopnm" \
  "ImageMagick -ordered-dither o8x8 :: $im :: $I @IN@ -ordered-dither o8x8 pbm:-"

# The threshold at the middle gray: pgmtopbm -threshold, pamthreshold
# -simple and ImageMagick's -threshold 50%.
job "PGM to PBM, threshold" "$work/photo.pgm" "-dither=th" \
  "pgmtopbm -threshold :: pgmtopbm :: pgmtopbm -threshold @IN@" \
  "pamthreshold -simple | pamtopnm :: pamthreshold pamtopnm :: pamthreshold -simple @IN@ | pamtopnm" \
  "ImageMagick -threshold 50% :: $im :: $I @IN@ -threshold 50% pbm:-"

# rastrel's 4 x 4 clusters tile an 8 x 8 screen in a checkerboard: netpbm's
# -cluster4 and ImageMagick's h8x8a are the same screen (h4x4a has 2 x 2 cells).
job "PGM to PBM, 4 x 4 clustered" "$work/photo.pgm" "-dither=c4" \
  "pgmtopbm -cluster4 :: pgmtopbm :: pgmtopbm -cluster4 @IN@" \
  "pamditherbw -cluster4 | pamtopnm :: pamditherbw pamtopnm :: pamditherbw -cluster4 @IN@ | pamtopnm" \
  "ImageMagick -ordered-dither h8x8a :: $im :: $I @IN@ -ordered-dither h8x8a pbm:-"

# The error-diffusion kernels, the screens and linear light. A binary that
# does not know the option is n/a. pamditherbw diffuses in linear light (its
# -fs and -atkinson are the peers' kernels); the kernels no installable
# command-line peer has are timed beside rastrel's own fs, and the linear
# runs beside the same run without -linear (ratio above 1: -linear costs).
knows() { # binary option...
  "$1" "${@:2}" "$work/small.ppm" >/dev/null 2>&1
}
knows_kernels() { knows "$1" -dither=fs; }
knows_linear() { knows "$1" -linear -dither=fs -serpentine -strength=90; }
R=$(q "$rastrel")
needs=knows_kernels job "PGM to PBM, fs" "$work/photo.pgm" "-dither=fs" \
  "pamditherbw -fs | pamtopnm :: pamditherbw pamtopnm :: pamditherbw -fs @IN@ | pamtopnm"
needs=knows_kernels job "PGM to PBM, atkinson" "$work/photo.pgm" "-dither=atkinson" \
  "pamditherbw -atkinson | pamtopnm :: pamditherbw pamtopnm :: pamditherbw -atkinson @IN@ | pamtopnm"
for k in jjn stucki burkes sierra3 sierra2 sierra-lite; do
  needs=knows_kernels job "PGM to PBM, $k" "$work/photo.pgm" "-dither=$k" \
    "rastrel -dither=fs :: $rastrel :: $R -dither=fs @IN@"
done
needs=knows_kernels job "PGM to PBM, fs -serpentine -strength=80" "$work/photo.pgm" "-dither=fs -serpentine -strength=80" \
  "rastrel -dither=fs :: $rastrel :: $R -dither=fs @IN@"
needs=knows_linear job "PPM to PBM, error diffusion, -linear" "$work/photo.ppm" "-linear" \
  "rastrel without -linear :: $rastrel :: $R @IN@" \
  "ppmtopgm | pamditherbw -fs | pamtopnm :: ppmtopgm pamditherbw pamtopnm :: ppmtopgm @IN@ | pamditherbw -fs | pamtopnm"
needs=knows_linear job "PGM to PBM, error diffusion, -linear" "$work/photo.pgm" "-linear" \
  "rastrel without -linear :: $rastrel :: $R @IN@" \
  "pamditherbw -fs | pamtopnm :: pamditherbw pamtopnm :: pamditherbw -fs @IN@ | pamtopnm"
needs=knows_linear job "PPM to colour GIF, error diffusion, -linear" "$work/photo.ppm" "-gif -linear" \
  "rastrel without -linear :: $rastrel :: $R -gif @IN@"
for s in dt c4 bn b8; do
  needs=knows_linear job "PGM to PBM, $s -linear" "$work/photo.pgm" "-dither=$s -linear" \
    "rastrel without -linear :: $rastrel :: $R -dither=$s @IN@"
done
needs=knows_linear job "PPM to PBM, bn -linear" "$work/photo.ppm" "-dither=bn -linear" \
  "rastrel without -linear :: $rastrel :: $R -dither=bn @IN@"
needs=knows_linear job "PPM to PBM, fs -linear" "$work/photo.ppm" "-dither=fs -linear" \
  "rastrel -dither=fs :: $rastrel :: $R -dither=fs @IN@"
needs=knows_linear job "PPM to colour GIF, fs -linear" "$work/photo.ppm" "-gif -dither=fs -linear" \
  "rastrel -gif -dither=fs :: $rastrel :: $R -gif -dither=fs @IN@" \
  "rastrel -gif :: $rastrel :: $R -gif @IN@"
needs=knows_kernels job "PGM to PBM, blue noise" "$work/photo.pgm" "-dither=bn" \
  "rastrel -dither=dt :: $rastrel :: $R -dither=dt @IN@" \
  "ImageMagick -ordered-dither o8x8 :: $im :: $I @IN@ -ordered-dither o8x8 pbm:-"
needs=knows_kernels job "PGM to PBM, Bayer 8 x 8" "$work/photo.pgm" "-dither=b8" \
  "pamditherbw -dither8 | pamtopnm :: pamditherbw pamtopnm :: pamditherbw -dither8 @IN@ | pamtopnm" \
  "rastrel -dither=dt :: $rastrel :: $R -dither=dt @IN@"

job "PPM to colour GIF, error diffusion" "$work/photo.ppm" "-gif" \
  "ImageMagick -dither FloydSteinberg -remap :: $im :: $I @IN@ -dither FloydSteinberg -remap $M gif:-" \
  "pnmremap -fs | pamtogif :: pnmremap pamtogif :: pnmremap -fs -mapfile=$M @IN@ | pamtogif" \
  "GraphicsMagick -map :: gm :: gm convert @IN@ -map $M gif:-"

# The shadowed photo: its black pixels are index 0 after index 0, the one
# string that the classic LZW table may lose.
job "shadowed PPM to colour GIF, error diffusion" "$work/shadowed.ppm" "-gif" \
  "ImageMagick -dither FloydSteinberg -remap :: $im :: $I @IN@ -dither FloydSteinberg -remap $M gif:-" \
  "pnmremap -fs | pamtogif :: pnmremap pamtogif :: pnmremap -fs -mapfile=$M @IN@ | pamtogif" \
  "GraphicsMagick -map :: gm :: gm convert @IN@ -map $M gif:-"

# Palettes: the fixed table of -gif given as a palette file (256 colours, the
# peers remap onto the same file), the 7 colours of acep7, and 256 colours
# made for the picture. A binary without -palette is n/a.
takes_palettes() { # binary
  "$1" -ppm -palette=bw "$work/small.ppm" >/dev/null 2>&1
}
printf 'P6\n7 1\n255\n\0\0\0\377\377\377\0\377\0\0\0\377\377\0\0\377\377\0\377\200\0' >"$work/acep7.ppm"
A7=$(q "$work/acep7.ppm")
CM=$(q "$work/colormap.ppm")
needs=takes_palettes job "PPM to GIF onto a 256-colour palette file" "$work/photo.ppm" "-gif -palette=$work/pal.ppm" \
  "ImageMagick -dither FloydSteinberg -remap :: $im :: $I @IN@ -dither FloydSteinberg -remap $M gif:-" \
  "pnmremap -fs | pamtogif :: pnmremap pamtogif :: pnmremap -fs -mapfile=$M @IN@ | pamtogif"
needs=takes_palettes job "PPM to GIF onto 7 colours (acep7)" "$work/photo.ppm" "-gif -palette=acep7" \
  "ImageMagick -dither FloydSteinberg -remap :: $im :: $I @IN@ -dither FloydSteinberg -remap $A7 gif:-" \
  "pnmremap -fs | pamtogif :: pnmremap pamtogif :: pnmremap -fs -mapfile=$A7 @IN@ | pamtogif"
needs=takes_palettes job "PPM to GIF, 256 colours made for it" "$work/photo.ppm" "-gif -colors=256" \
  "ImageMagick -dither FloydSteinberg -colors 256 :: $im :: $I @IN@ -dither FloydSteinberg -colors 256 gif:-" \
  "pnmcolormap 256 + pnmremap -fs :: pnmcolormap pnmremap pamtogif :: pnmcolormap 256 @IN@ >$CM && pnmremap -fs -mapfile=$CM @IN@ | pamtogif" \
  "pngquant 256 (PNG in and out) :: pnmtopng pngquant :: pnmtopng @IN@ | pngquant 256 -"

# ImageMagick quantizes a gray picture again (with dithering) unless told not to.
for p in photo shadowed; do
  job "$([[ $p == photo ]] || echo 'shadowed ')PGM to gray GIF" "$work/$p.pgm" "-gifgray" \
    "pamtogif :: pamtogif :: pamtogif @IN@" \
    "GraphicsMagick :: gm :: gm convert @IN@ gif:-" \
    "ImageMagick +dither :: $im :: $I @IN@ +dither gif:-"
done

gif_peers=(
  "giftopnm :: giftopnm :: giftopnm @IN@"
  "GraphicsMagick :: gm :: gm convert @IN@ ppm:-"
  "ImageMagick :: $im :: $I @IN@ ppm:-"
  "vips copy :: vips :: vips copy @IN@ .ppm"
)
if ((have_gif)); then
  job "256-colour GIF to PPM" "$work/photo.gif" "-ppm" "${gif_peers[@]}"
else
  no_input "256-colour GIF to PPM" "no GIF input could be made"
fi
if ((have_igif)); then
  needs=reads_interlaced job "interlaced 256-colour GIF to PPM" "$work/photo-i.gif" "-ppm" "${gif_peers[@]}"
else
  no_input "interlaced 256-colour GIF to PPM" "no interlaced GIF input could be made"
fi

# Nearest neighbour: pamscale -nomix samples (its -filter=point still mixes
# when it shrinks).
job "PPM to PPM, nearest neighbour ${dw} x ${dh}" "$work/photo.ppm" "-ppm -hsize=$dw -vsize=$dh" \
  "pamscale -nomix :: pamscale :: pamscale -nomix -width=$dw -height=$dh @IN@" \
  "ImageMagick -sample :: $im :: $I @IN@ -sample ${dw}x${dh}! ppm:-" \
  "GraphicsMagick -sample :: gm :: gm convert @IN@ -sample ${dw}x${dh}! ppm:-" \
  "vips resize --kernel nearest :: vips :: vips resize @IN@ .ppm $hscale --vscale $vscale --kernel nearest"

job "PPM to PPM, nearest neighbour ${uw} x ${uh}" "$work/photo.ppm" "-ppm -hsize=$uw -vsize=$uh" \
  "pamenlarge 2 :: pamenlarge :: pamenlarge 2 @IN@" \
  "pamscale -nomix :: pamscale :: pamscale -nomix -width=$uw -height=$uh @IN@" \
  "ImageMagick -sample :: $im :: $I @IN@ -sample ${uw}x${uh}! ppm:-" \
  "GraphicsMagick -sample :: gm :: gm convert @IN@ -sample ${uw}x${uh}! ppm:-" \
  "vips resize --kernel nearest :: vips :: vips resize @IN@ .ppm 2 --kernel nearest"

# The filters, reduced to the quarter size and to a printer's 384 dots: box
# against the area-averaging scalers, Lanczos-3 against the peers that have
# it (vips resize's default kernel is Lanczos-3).
for size in "$dw $dh" "$((w * 384 / 4000)) $((h * 288 / 3000))"; do
  read -r fw fh <<<"$size"
  ((fw >= 1)) || fw=1
  ((fh >= 1)) || fh=1
  fx=$(awk -v a="$fw" -v b="$w" 'BEGIN { printf "%.9f", a / b }')
  fy=$(awk -v a="$fh" -v b="$h" 'BEGIN { printf "%.9f", a / b }')
  kx=$(awk -v a="$w" -v b="$fw" 'BEGIN { printf "%.9f", a / b }')
  ky=$(awk -v a="$h" -v b="$fh" 'BEGIN { printf "%.9f", a / b }')
  needs=has_filters job "PPM to PPM, box (area average) ${fw} x ${fh}" "$work/photo.ppm" \
    "-ppm -filter=box -hsize=$fw -vsize=$fh" \
    "pamscale :: pamscale :: pamscale -width=$fw -height=$fh @IN@" \
    "pamscale -filter=box :: pamscale :: pamscale -filter=box -width=$fw -height=$fh @IN@" \
    "ImageMagick -scale :: $im :: $I @IN@ -scale ${fw}x${fh}! ppm:-" \
    "GraphicsMagick -scale :: gm :: gm convert @IN@ -scale ${fw}x${fh}! ppm:-" \
    "vips shrink :: vips :: vips shrink @IN@ .ppm $kx $ky"
  needs=has_filters job "PPM to PPM, Lanczos-3 ${fw} x ${fh}" "$work/photo.ppm" \
    "-ppm -filter=lanczos3 -hsize=$fw -vsize=$fh" \
    "pamscale -filter=lanczos :: pamscale :: pamscale -filter=lanczos -width=$fw -height=$fh @IN@" \
    "ImageMagick -filter Lanczos -resize :: $im :: $I @IN@ -filter Lanczos -resize ${fw}x${fh}! ppm:-" \
    "GraphicsMagick -filter Lanczos -resize :: gm :: gm convert @IN@ -filter Lanczos -resize ${fw}x${fh}! ppm:-" \
    "vips resize :: vips :: vips resize @IN@ .ppm $fx --vscale $fy"
done

job "PPM to PGM" "$work/photo.ppm" "-pgm" \
  "ppmtopgm :: ppmtopgm :: ppmtopgm @IN@" \
  "ImageMagick :: $im :: $I @IN@ -colorspace gray pgm:-" \
  "vips colourspace b-w :: vips :: vips colourspace @IN@ .pgm b-w"

# The tone options: pnmgamma and pnminvert after ppmtopgm, ImageMagick's
# -gamma and -negate; on to PBM through pgmtopbm -floyd.
job "PPM to PGM, -gamma=2.2" "$work/photo.ppm" "-pgm -gamma=2.2" \
  "ppmtopgm | pnmgamma 2.2 :: ppmtopgm pnmgamma :: ppmtopgm @IN@ | pnmgamma 2.2" \
  "ImageMagick -gamma 2.2 :: $im :: $I @IN@ -colorspace gray -gamma 2.2 pgm:-"
job "PPM to PGM, -r" "$work/photo.ppm" "-pgm -r" \
  "ppmtopgm | pnminvert :: ppmtopgm pnminvert :: ppmtopgm @IN@ | pnminvert" \
  "ImageMagick -negate :: $im :: $I @IN@ -colorspace gray -negate pgm:-"
job "PPM to PBM, -gamma=2.2" "$work/photo.ppm" "-gamma=2.2" \
  "ppmtopgm | pnmgamma 2.2 | pgmtopbm -floyd :: ppmtopgm pnmgamma pgmtopbm :: ppmtopgm @IN@ | pnmgamma 2.2 | pgmtopbm -floyd" \
  "ImageMagick -gamma 2.2 -remap b/w :: $im :: $I @IN@ -colorspace gray -gamma 2.2 -dither FloydSteinberg -remap $BW pbm:-"
job "PPM to PBM, -r" "$work/photo.ppm" "-r" \
  "ppmtopgm | pnminvert | pgmtopbm -floyd :: ppmtopgm pnminvert pgmtopbm :: ppmtopgm @IN@ | pnminvert | pgmtopbm -floyd" \
  "ImageMagick -negate -remap b/w :: $im :: $I @IN@ -colorspace gray -negate -dither FloydSteinberg -remap $BW pbm:-"

# 16-bit samples: ppmtopgm keeps them 16 bits wide, so it is listed both as
# it stands and with pamdepth 255 after it; ImageMagick is told the depth.
job "16-bit PPM to PGM" "$work/photo16.ppm" "-pgm" \
  "ppmtopgm (16-bit output) :: ppmtopgm :: ppmtopgm @IN@" \
  "ppmtopgm | pamdepth 255 :: ppmtopgm pamdepth :: ppmtopgm @IN@ | pamdepth 255" \
  "ImageMagick -depth 8 :: $im :: $I @IN@ -colorspace gray -depth 8 pgm:-" \
  "vips colourspace b-w :: vips :: vips colourspace @IN@ .pgm b-w"
job "16-bit PPM to PBM, error diffusion" "$work/photo16.ppm" "" \
  "ppmtopgm | pgmtopbm -floyd :: ppmtopgm pgmtopbm :: ppmtopgm @IN@ | pgmtopbm -floyd" \
  "ImageMagick -dither FloydSteinberg -remap b/w :: $im :: $I @IN@ -colorspace gray -dither FloydSteinberg -remap $BW pbm:-"

# ImageMagick keeps maxval 1 for a two-level picture unless told the depth.
job "PBM to PGM" "$work/photo.pbm" "-pgm" \
  "pamdepth 255 :: pamdepth :: pamdepth 255 @IN@" \
  "ImageMagick -depth 8 :: $im :: $I @IN@ -depth 8 pgm:-" \
  "GraphicsMagick :: gm :: gm convert @IN@ pgm:-"

job "PGM to PGM (copy)" "$work/photo.pgm" "-pgm" \
  "pamtopnm :: pamtopnm :: pamtopnm @IN@" \
  "ImageMagick :: $im :: $I @IN@ pgm:-" \
  "GraphicsMagick :: gm :: gm convert @IN@ pgm:-" \
  "vips copy :: vips :: vips copy @IN@ .pgm"

# PNG and JPEG sources. pngtopnm and djpeg are the libraries' own decoders
# writing PNM, the floor of those jobs; djpeg -grayscale gives the JPEG's own
# Y, not the luminance of its RGB that the other PGM commands compute.
if ((have_png)); then
  needs=reads_png job "PNG to PPM" "$work/photo.png" "-ppm" \
    "pngtopnm :: pngtopnm :: pngtopnm @IN@" \
    "ImageMagick :: $im :: $I @IN@ ppm:-" \
    "GraphicsMagick :: gm :: gm convert @IN@ ppm:-" \
    "vips copy :: vips :: vips copy @IN@ .ppm"
  needs=reads_png job "PNG to PBM, error diffusion" "$work/photo.png" "" \
    "pngtopnm | ppmtopgm | pgmtopbm -floyd :: pngtopnm ppmtopgm pgmtopbm :: pngtopnm @IN@ | ppmtopgm | pgmtopbm -floyd" \
    "ImageMagick -dither FloydSteinberg -remap b/w :: $im :: $I @IN@ -colorspace gray -dither FloydSteinberg -remap $BW pbm:-" \
    "GraphicsMagick -map b/w :: gm :: gm convert @IN@ -colorspace gray -map $BW pbm:-"
else
  no_input "PNG to PPM" "no PNG input could be made"
fi
if ((have_jpeg)); then
  needs=reads_jpeg job "JPEG to PPM" "$work/photo.jpg" "-ppm" \
    "djpeg :: djpeg :: djpeg @IN@" \
    "ImageMagick :: $im :: $I @IN@ ppm:-" \
    "GraphicsMagick :: gm :: gm convert @IN@ ppm:-" \
    "vips jpegload :: vips :: vips jpegload @IN@ .ppm"
  needs=reads_jpeg job "JPEG to PGM" "$work/photo.jpg" "-pgm" \
    "djpeg | ppmtopgm :: djpeg ppmtopgm :: djpeg @IN@ | ppmtopgm" \
    "djpeg -grayscale (the JPEG's Y) :: djpeg :: djpeg -grayscale @IN@" \
    "ImageMagick :: $im :: $I @IN@ -colorspace gray pgm:-" \
    "vips colourspace b-w :: vips :: vips colourspace @IN@ .pgm b-w"
else
  no_input "JPEG to PGM" "no JPEG input could be made"
fi
# PNG targets: the sizes are in the last table. pnmtopng writes zlib level 6
# with every filter; rastrel level 5 with every filter.
needs=writes_png job "PPM to PNG" "$work/photo.ppm" "-png" \
  "pnmtopng :: pnmtopng :: pnmtopng @IN@" \
  "ImageMagick :: $im :: $I @IN@ png:-" \
  "GraphicsMagick :: gm :: gm convert @IN@ png:-" \
  "vips copy :: vips :: vips copy @IN@ .png"
needs=writes_png job "PGM to PNG (gray)" "$work/photo.pgm" "-pnggray" \
  "pnmtopng :: pnmtopng :: pnmtopng @IN@" \
  "vips copy :: vips :: vips copy @IN@ .png"

# ImageMagick is left out here: its remap and PBM writer cost it over 0.3 s
# a file (mostly system time) whatever the size, which would make this job
# take minutes a run; its figure for one large file is in the first job.
if [[ -d $work/small ]]; then
  job "$loop small files (64 x 48) to PBM, error diffusion, a process each" "$work/small" "" \
    "ppmtopgm | pgmtopbm -floyd :: ppmtopgm pgmtopbm :: ppmtopgm @IN@ | pgmtopbm -floyd" \
    "GraphicsMagick -map b/w :: gm :: gm convert @IN@ -colorspace gray -map $BW pbm:-"
else
  no_input "$loop small files (64 x 48) to PBM" "the small files could not be made"
fi

# ---- report -----------------------------------------------------------------

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
os=$(awk -F= '/^PRETTY_NAME=/ { gsub(/"/, "", $2); print $2 }' /etc/os-release 2>/dev/null || true)
[[ -n $os ]] || os=$(uname -s)
echo "Measured $(date -u +%Y-%m-%d) on ${cpu:-an unknown CPU}, $(nproc 2>/dev/null || echo '?') cores, $os;"
echo "photo ${w} x ${h} (also shadowed, and with 16-bit samples); median of $runs runs after 1 warm-up (hyperfine); ratio = fastest peer / rastrel."
[[ -z $baseline ]] || echo "baseline: $baseline; new / old = rastrel / baseline (below 1: the new binary is faster)."
if ((have_gif)); then
  gif_text="256-colour GIF by rastrel: $(describe "$work/photo.gif")"
  ((have_igif)) && gif_text+="; interlaced copy by $igif_maker: $(describe "$work/photo-i.gif")"
  echo "$gif_text."
fi
echo
echo "Sinks: null = standard output to /dev/null, pipe = into \`| cat > /dev/null\`, file = into a file truncated"
echo "by each run ($(df -PT "$work" 2>/dev/null | awk 'NR == 2 { print $2 }') file system)."
echo
if [[ -z $baseline ]]; then
  echo "| job | sink | rastrel | peers (median) | fastest peer / rastrel | rastrel peak RSS |"
  echo "|---|---|---|---|---|---|"
else
  echo "| job | sink | rastrel | baseline | new / old | peers (median) | fastest peer / rastrel | rastrel peak RSS | baseline peak RSS |"
  echo "|---|---|---|---|---|---|---|---|---|"
fi
printf '%s\n' "${main_rows[@]}"
echo
echo "Floors, each into the row's sink (medians): \`cat\` of the input, \`cat\` of rastrel's output bytes,"
echo "and \`cat input >/dev/null; cat output\`, which reads the input and writes the output bytes with no"
echo "computation; the last column is rastrel over that. cat is linked dynamically and rastrel"
echo "statically, so where starting the process is most of the work (the small files) rastrel can"
echo "take less time than the floor."
echo
echo "| job | sink | input | output | floor: cat input | floor: cat output | floor: input and output | rastrel | rastrel / floor |"
echo "|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${floor_rows[@]}"
echo
echo "What each command wrote (\"= X\": the same bytes as X's output):"
echo
echo "| job | outputs |"
echo "|---|---|"
printf '%s\n' "${output_rows[@]}"
