#!/usr/bin/env bash
# Times rastrel against the converters a user would otherwise reach for
# (netpbm, ImageMagick, GraphicsMagick, vips), on the same generated inputs in
# the same run, and prints one Markdown table: per job the median time of
# rastrel, the median of each peer, the ratio fastest peer / rastrel (above 1
# means rastrel is faster) and rastrel's peak resident set size.
#
# Builds its own Release binary in build-bench/, makes its inputs in a
# temporary folder (removed at the end) and installs missing tools with
# apt-get when it can (root or sudo). A peer that is not installed is listed
# as "absent"; a rastrel job that this build cannot do yet (GIF target or GIF
# source) is shown as "n/a".
#
# Environment:
#   BENCH_SCALE    size of the inputs in percent of 4000 x 3000 (default 100);
#                  e.g. BENCH_SCALE=25 for a quick trial at 1000 x 750
#   BENCH_RUNS     timed runs per command, at least 5 (default 5)
#   BENCH_LOOP     conversions in the small-file loop (default 1000)
#   BENCH_INSTALL  0 to install nothing (default 1)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scale=${BENCH_SCALE:-100}
runs=${BENCH_RUNS:-5}
loop=${BENCH_LOOP:-1000}
[[ $scale =~ ^[0-9]+$ && $scale -ge 1 && $scale -le 400 ]] || { echo "BENCH_SCALE must be 1..400" >&2; exit 2; }
[[ $runs =~ ^[0-9]+$ ]] || { echo "BENCH_RUNS must be a number" >&2; exit 2; }
[[ $loop =~ ^[0-9]+$ && $loop -ge 1 ]] || { echo "BENCH_LOOP must be a positive number" >&2; exit 2; }
((runs >= 5)) || runs=5

note() { printf '%s\n' "$*" >&2; }
have() { command -v "$1" >/dev/null 2>&1; }

# ---- tools ------------------------------------------------------------------

install_missing() {
  [[ ${BENCH_INSTALL:-1} != 0 ]] || return 0
  have apt-get || return 0
  local want=()
  have cmake || want+=(cmake)
  have c++ || want+=(g++)
  have make || want+=(make)
  have hyperfine || want+=(hyperfine)
  [[ -x /usr/bin/time ]] || want+=(time)
  have python3 || have jq || want+=(jq)
  have ppmtopgm || want+=(netpbm)
  have convert || have magick || want+=(imagemagick)
  have gm || want+=(graphicsmagick)
  have gifsicle || want+=(gifsicle)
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

note "building the Release binary in build-bench/"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DRASTREL_TESTS=OFF >&2
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)" --target rastrel make_chart >&2
rastrel=$root/build-bench/rastrel
make_chart=$root/build-bench/make_chart

# ---- inputs -----------------------------------------------------------------

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

w=$((4000 * scale / 100)); h=$((3000 * scale / 100))
((w >= 16)) || w=16
((h >= 12)) || h=12
dw=$((w / 4)); dh=$((h / 4))
uw=$((w * 2)); uh=$((h * 2))

note "making inputs in $work: photo ${w}x${h}"
"$make_chart" "$w" "$h" photo >"$work/photo.ppm"
"$make_chart" 64 48 photo >"$work/small.ppm"
if have ppmtopgm; then
  ppmtopgm "$work/photo.ppm" >"$work/photo.pgm"
else
  "$rastrel" -pgm "$work/photo.ppm" >"$work/photo.pgm" 2>/dev/null
fi
"$rastrel" "$work/photo.pgm" >"$work/photo.pbm" 2>/dev/null

# The fixed 256-colour table that rastrel -gif diffuses onto, as a 256 x 1
# PPM for the peers' remapping: R = i & 0xC0, G = (i & 0x3C) * 4, B = (i & 3) * 64.
{
  printf 'P6\n256 1\n255\n'
  for ((i = 0; i < 256; i++)); do
    # shellcheck disable=SC2059 # the format is the octal escape being built
    printf "\\$(printf %03o $((i & 0xC0)))\\$(printf %03o $(((i & 0x3C) * 4)))\\$(printf %03o $(((i & 3) * 64)))"
  done
} >"$work/pal.ppm"

# Can this build write and read GIF yet?
gif_out=0
if "$rastrel" -gif "$work/small.ppm" >"$work/probe.gif" 2>/dev/null &&
  [[ $(head -c 6 "$work/probe.gif") == GIF87a ]]; then
  gif_out=1
fi

# A 256-colour GIF of the photo: rastrel's own when it writes GIF, else a
# peer's, remapped onto the same table.
make_gif() { # source.ppm target.gif
  if ((gif_out)); then
    "$rastrel" -gif "$1" >"$2" 2>/dev/null && return 0
  fi
  if [[ -n $im ]]; then
    "$im" "$1" -dither FloydSteinberg -remap "$work/pal.ppm" "$2" && return 0
  fi
  if have gm; then
    gm convert "$1" -map "$work/pal.ppm" "$2" && return 0
  fi
  if have pnmremap && have pamtogif; then
    pnmremap -fs -mapfile="$work/pal.ppm" "$1" 2>/dev/null | pamtogif >"$2" 2>/dev/null && return 0
  fi
  return 1
}
have_gif=0
if make_gif "$work/photo.ppm" "$work/photo.gif" && make_gif "$work/small.ppm" "$work/small.gif"; then
  have_gif=1
fi
# The same pixels interlaced, re-packaged by gifsicle (the colour table and
# the pixels stay; only the row order of the data changes).
have_interlaced=0
if ((have_gif)) && have gifsicle && gifsicle --interlace "$work/photo.gif" >"$work/photo-i.gif" 2>/dev/null; then
  have_interlaced=1
fi
gif_in=0
if ((have_gif)) && "$rastrel" -ppm "$work/small.gif" >"$work/probe.ppm" 2>/dev/null &&
  [[ $(head -c 2 "$work/probe.ppm") == P6 ]]; then
  gif_in=1
fi
note "rastrel writes GIF: $([[ $gif_out == 1 ]] && echo yes || echo no); reads GIF: $([[ $gif_in == 1 ]] && echo yes || echo no)"

# ---- jobs -------------------------------------------------------------------

q() { printf '%q' "$1"; }
R=$(q "$rastrel")
P=$(q "$work/photo.ppm"); G=$(q "$work/photo.pgm"); B=$(q "$work/photo.pbm")
F=$(q "$work/photo.gif"); S=$(q "$work/small.ppm"); M=$(q "$work/pal.ppm")
O=$(q "$work/out"); I=$(q "$im")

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

# Peak RSS of one rastrel run, in MiB; arguments are rastrel's.
peak_rss() {
  /usr/bin/time -v -o "$work/time.txt" "$rastrel" "$@" >/dev/null 2>/dev/null || true
  awk -F: '/Maximum resident set size/ { printf "%.1f MiB", $2 / 1024 }' "$work/time.txt"
}

table=()

# job LABEL AVAILABLE RASTREL-COMMAND RSS-ARGS PEER...
#   AVAILABLE is 1 when this build of rastrel can do the job; each PEER is
#   "name :: tool tool ... :: command", absent when one of its tools is missing.
job() {
  local label=$1 available=$2 rcmd=$3 rss_args=$4
  shift 4
  note "job: $label"
  local names=() cmds=() cells=() peer name rest tools cmd t ok
  local rtime="n/a" rss="n/a"
  if ((available)); then
    if sh -c "$rcmd" >/dev/null 2>&1; then
      names+=(rastrel); cmds+=("$rcmd")
    else
      available=0; rtime="failed"
    fi
  fi
  for peer in "$@"; do
    name=${peer%% :: *}; rest=${peer#* :: }
    tools=${rest%% :: *}; cmd=${rest#* :: }
    ok=1
    [[ -n ${tools// /} ]] || ok=0
    for t in $tools; do
      have "$t" || ok=0
    done
    if ((!ok)); then
      cells+=("$name absent")
    elif ! sh -c "$cmd" >/dev/null 2>&1; then
      cells+=("$name failed")
    else
      names+=("$name"); cmds+=("$cmd"); cells+=("$name @$((${#names[@]} - 1))")
    fi
  done

  local results=()
  if ((${#cmds[@]})); then
    local args=() i
    for i in "${!cmds[@]}"; do args+=(--command-name "${names[$i]}" "${cmds[$i]}"); done
    hyperfine --warmup 1 --runs "$runs" --style basic --export-json "$work/job.json" "${args[@]}" >"$work/hyperfine.log" 2>&1 || {
      note "hyperfine failed:"; cat "$work/hyperfine.log" >&2; exit 1
    }
    mapfile -t results < <(medians "$work/job.json")
  fi

  local ratio="-" fastest="" peers_text="" cell idx
  if ((available)); then
    rtime=$(fmt_time "${results[0]}")
    # shellcheck disable=SC2086 # the arguments are separate words
    rss=$(peak_rss $rss_args)
  fi
  for cell in "${cells[@]}"; do
    if [[ $cell == *" @"* ]]; then
      idx=${cell##* @}
      cell="${cell% @*} $(fmt_time "${results[$idx]}")"
      if [[ -z $fastest ]] || awk -v a="${results[$idx]}" -v b="$fastest" 'BEGIN { exit !(a < b) }'; then
        fastest=${results[$idx]}
      fi
    fi
    peers_text+="${peers_text:+; }${cell//|/\\|}"
  done
  if ((available)) && [[ -n $fastest ]]; then
    ratio=$(awk -v p="$fastest" -v r="${results[0]}" 'BEGIN { printf "%.2f x", p / r }')
  fi
  table+=("| $label | $rtime | ${peers_text:--} | $ratio | $rss |")
}

job "PPM to PBM, error diffusion" 1 "$R $P >/dev/null 2>&1" "$work/photo.ppm" \
  "ppmtopgm | pgmtopbm -floyd :: ppmtopgm pgmtopbm :: ppmtopgm $P | pgmtopbm -floyd >/dev/null" \
  "ppmtopgm | pamditherbw -fs | pamtopnm :: ppmtopgm pamditherbw pamtopnm :: ppmtopgm $P | pamditherbw -fs | pamtopnm >/dev/null" \
  "ImageMagick :: $im :: $I $P -colorspace gray -dither FloydSteinberg -monochrome pbm:- >/dev/null" \
  "GraphicsMagick :: gm :: gm convert $P -colorspace gray -monochrome pbm:- >/dev/null"

job "PGM to PBM, 8 x 8 ordered" 1 "$R -dither=dt $G >/dev/null 2>&1" "-dither=dt $work/photo.pgm" \
  "pgmtopbm -dither8 :: pgmtopbm :: pgmtopbm -dither8 $G >/dev/null" \
  "pamditherbw -dither8 | pamtopnm :: pamditherbw pamtopnm :: pamditherbw -dither8 $G | pamtopnm >/dev/null" \
  "ImageMagick :: $im :: $I $G -ordered-dither o8x8 pbm:- >/dev/null"

job "PGM to PBM, 4 x 4 clustered" 1 "$R -dither=c4 $G >/dev/null 2>&1" "-dither=c4 $work/photo.pgm" \
  "pgmtopbm -cluster4 :: pgmtopbm :: pgmtopbm -cluster4 $G >/dev/null" \
  "pamditherbw -cluster4 | pamtopnm :: pamditherbw pamtopnm :: pamditherbw -cluster4 $G | pamtopnm >/dev/null" \
  "ImageMagick :: $im :: $I $G -ordered-dither h4x4a pbm:- >/dev/null"

job "PPM to colour GIF, error diffusion" "$gif_out" "$R -gif $P >/dev/null 2>&1" "-gif $work/photo.ppm" \
  "ImageMagick -remap :: $im :: $I $P -dither FloydSteinberg -remap $M gif:- >/dev/null" \
  "pnmremap -fs | pamtogif :: pnmremap pamtogif :: pnmremap -fs -mapfile=$M $P 2>/dev/null | pamtogif >/dev/null" \
  "GraphicsMagick -map :: gm :: gm convert $P -map $M gif:- >/dev/null"

job "PGM to gray GIF" "$gif_out" "$R -gifgray $G >/dev/null 2>&1" "-gifgray $work/photo.pgm" \
  "pamtogif :: pamtogif :: pamtogif $G >/dev/null 2>&1" \
  "GraphicsMagick :: gm :: gm convert $G gif:- >/dev/null" \
  "ImageMagick :: $im :: $I $G gif:- >/dev/null"

if ((have_gif)); then
  job "256-colour GIF to PPM" "$gif_in" "$R -ppm $F >/dev/null 2>&1" "-ppm $work/photo.gif" \
    "giftopnm :: giftopnm :: giftopnm $F >/dev/null" \
    "GraphicsMagick :: gm :: gm convert $F ppm:- >/dev/null" \
    "ImageMagick :: $im :: $I $F ppm:- >/dev/null" \
    "vips copy :: vips :: vips copy $F $O.ppm"
else
  table+=("| 256-colour GIF to PPM | n/a | no GIF input could be made | - | n/a |")
fi

FI=$(q "$work/photo-i.gif")
if ((have_interlaced)); then
  job "interlaced 256-colour GIF to PPM" "$gif_in" "$R -ppm $FI >/dev/null 2>&1" "-ppm $work/photo-i.gif" \
    "giftopnm :: giftopnm :: giftopnm $FI >/dev/null" \
    "GraphicsMagick :: gm :: gm convert $FI ppm:- >/dev/null" \
    "ImageMagick :: $im :: $I $FI ppm:- >/dev/null" \
    "vips copy :: vips :: vips copy $FI $O.ppm"
else
  table+=("| interlaced 256-colour GIF to PPM | n/a | no interlaced GIF could be made (gifsicle) | - | n/a |")
fi

job "PPM to PPM, nearest neighbour ${dw} x ${dh}" 1 "$R -ppm -hsize=$dw -vsize=$dh $P >/dev/null 2>&1" \
  "-ppm -hsize=$dw -vsize=$dh $work/photo.ppm" \
  "pamscale -filter=point :: pamscale :: pamscale -filter=point -width=$dw -height=$dh $P >/dev/null" \
  "ImageMagick -sample :: $im :: $I $P -sample ${dw}x${dh}! ppm:- >/dev/null" \
  "GraphicsMagick -sample :: gm :: gm convert $P -sample ${dw}x${dh}! ppm:- >/dev/null" \
  "vips resize :: vips :: vips resize $P $O.ppm 0.25 --kernel nearest"

job "PPM to PPM, nearest neighbour ${uw} x ${uh}" 1 "$R -ppm -hsize=$uw -vsize=$uh $P >/dev/null 2>&1" \
  "-ppm -hsize=$uw -vsize=$uh $work/photo.ppm" \
  "pamenlarge 2 :: pamenlarge :: pamenlarge 2 $P >/dev/null" \
  "pamscale -filter=point :: pamscale :: pamscale -filter=point -width=$uw -height=$uh $P >/dev/null" \
  "ImageMagick -sample :: $im :: $I $P -sample ${uw}x${uh}! ppm:- >/dev/null" \
  "GraphicsMagick -sample :: gm :: gm convert $P -sample ${uw}x${uh}! ppm:- >/dev/null" \
  "vips resize :: vips :: vips resize $P $O.ppm 2 --kernel nearest"

job "PPM to PGM" 1 "$R -pgm $P >/dev/null 2>&1" "-pgm $work/photo.ppm" \
  "ppmtopgm :: ppmtopgm :: ppmtopgm $P >/dev/null" \
  "ImageMagick :: $im :: $I $P -colorspace gray pgm:- >/dev/null" \
  "vips colourspace :: vips :: vips colourspace $P $O.pgm b-w"

job "PBM to PGM" 1 "$R -pgm $B >/dev/null 2>&1" "-pgm $work/photo.pbm" \
  "pamdepth 255 :: pamdepth :: pamdepth 255 $B 2>/dev/null >/dev/null" \
  "ImageMagick :: $im :: $I $B pgm:- >/dev/null"

job "PGM to PGM copy (floor: cat)" 1 "$R -pgm $G >/dev/null 2>&1" "-pgm $work/photo.pgm" \
  "cat :: cat :: cat $G >/dev/null"

job "$loop small (64 x 48) conversions, PPM to PBM" 1 \
  "i=0; while [ \$i -lt $loop ]; do $R $S >/dev/null 2>&1; i=\$((i + 1)); done" "$work/small.ppm" \
  "ppmtopgm | pgmtopbm :: ppmtopgm pgmtopbm :: i=0; while [ \$i -lt $loop ]; do ppmtopgm $S | pgmtopbm >/dev/null 2>&1; i=\$((i + 1)); done"

# ---- report -----------------------------------------------------------------

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
os=$(awk -F= '/^PRETTY_NAME=/ { gsub(/"/, "", $2); print $2 }' /etc/os-release 2>/dev/null || true)
[[ -n $os ]] || os=$(uname -s)
echo "Measured $(date -u +%Y-%m-%d) on ${cpu:-an unknown CPU}, $(nproc 2>/dev/null || echo '?') cores, $os;"
echo "photo ${w} x ${h}; median of $runs runs after 1 warm-up (hyperfine); ratio = fastest peer / rastrel."
echo
echo "| job | rastrel | peers (median) | fastest peer / rastrel | rastrel peak RSS |"
echo "|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
