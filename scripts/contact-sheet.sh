#!/usr/bin/env bash
# Renders the clock's pictures and lays them out for review in
# docs/pictures.png: the nine pictures at 1×, the same enlarged 4× without
# smoothing, the 2× set, the icon sizes, and the assembled face at 10:10:37.
# With a second argument, a directory of earlier renders (1x/, 2x/, icons/
# as the renderer writes them), it also writes docs/pictures-before-after.png:
# the eight stones at 1x and 2x, enlarged, and the small icons, before
# above after.
# Usage: scripts/contact-sheet.sh [build-dir [before-art-dir]]   (needs ImageMagick)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build}"
before="${2:-}"

[ -f "$build/CMakeCache.txt" ] || cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target tavrel_pictures >/dev/null
art="$build/pictures/art"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

names=(Cyferblat o_Granat Ametyst Topaz Rubin Peridot g_Tanzanit m_Szafir s_Brylant)
gems=("${names[@]:1}")
background='#5a5f66'
label() { convert -background "$background" -fill '#e8e8e8' -font DejaVu-Sans -pointsize 18 label:"$1" "$2" 2>/dev/null \
          || convert -background "$background" -fill '#e8e8e8' -pointsize 18 label:"$1" "$2"; }
row() { # output, spacing, images...
    local out="$1" gap="$2"; shift 2
    convert -background "$background" "$@" -gravity east -splice "${gap}x0" -gravity center +append "$out"
}

# The face at 10:10:37, painted in the window's order, source over.
face() { # scale, output
    local s="$1" d="$art/${1}x"
    convert "$d/Cyferblat.png" \
        "$d/o_Granat.png" -geometry +$((113 * s))+$((113 * s)) -composite \
        "$d/Ametyst.png" -geometry +$((7 * s))+$((205 * s)) -composite \
        "$d/Topaz.png" -geometry +$((205 * s))+$((7 * s)) -composite \
        "$d/Rubin.png" -geometry +$((205 * s))+$((205 * s)) -composite \
        "$d/Peridot.png" -geometry +$((7 * s))+$((7 * s)) -composite \
        "$d/g_Tanzanit.png" -geometry +$((73 * s))+$((84 * s)) -composite \
        "$d/m_Szafir.png" -geometry +$((180 * s))+$((74 * s)) -composite \
        "$d/s_Brylant.png" -geometry +$((42 * s))+$((192 * s)) -composite "$2"
}

one=(); four=(); two=()
for n in "${names[@]}"; do one+=("$art/1x/$n.png"); two+=("$art/2x/$n.png"); done
for n in "${gems[@]}"; do
    convert "$art/1x/$n.png" -filter point -scale 400% "$work/4x-$n.png"
    four+=("$work/4x-$n.png")
done
convert "$art/1x/Cyferblat.png" -filter point -scale 400% "$work/4x-dial.png"
icons=()
for size in 16 22 24 32 48 64 128 256; do icons+=("$art/icons/icon-$size.png"); done
face 1 "$work/face1.png"
face 2 "$work/face2.png"
convert "$work/face1.png" -filter point -scale 400% "$work/face4.png"

label "The nine pictures at 1x" "$work/l1.png"
row "$work/r1.png" 12 "${one[@]}"
label "Gems at 1x, enlarged 4x (nearest neighbour)" "$work/l2.png"
row "$work/r2.png" 12 "${four[@]}"
label "Dial at 1x, enlarged 4x" "$work/l3.png"
label "The 2x set" "$work/l4.png"
row "$work/r4.png" 12 "${two[@]}"
label "Icon: 16, 22, 24, 32, 48, 64, 128, 256 px" "$work/l5.png"
row "$work/r5.png" 16 "${icons[@]}"
label "The face at 10:10:37: 1x, 2x, and 1x enlarged 4x" "$work/l6.png"
row "$work/r6.png" 16 "$work/face1.png" "$work/face2.png" "$work/face4.png"

convert -background "$background" \
    "$work/l1.png" "$work/r1.png" "$work/l2.png" "$work/r2.png" "$work/l4.png" "$work/r4.png" \
    "$work/l5.png" "$work/r5.png" "$work/l6.png" "$work/r6.png" "$work/l3.png" "$work/4x-dial.png" \
    -gravity south -splice 0x14 -gravity west -append -bordercolor "$background" -border 16 +repage -depth 8 \
    -define png:exclude-chunks=date,time +set date:create +set date:modify \
    "$repo/docs/pictures.png"
echo "wrote $repo/docs/pictures.png"

[ -n "$before" ] || exit 0
# Before and after: each stone at 1x enlarged 6x and at 2x enlarged 3x (same
# size), on the plate's colour; the icon at 16, 22, 24 and 32 px, at true
# size and enlarged 4x.
plate='#d8d2a4'
set_row() { # art-dir, output
    local d="$1" out="$2" tiles=()
    for n in "${gems[@]}"; do
        convert "$d/1x/$n.png" -filter point -scale 600% -background "$plate" -flatten "$work/ba-1-$n.png"
        convert "$d/2x/$n.png" -filter point -scale 300% -background "$plate" -flatten "$work/ba-2-$n.png"
        convert "$work/ba-1-$n.png" "$work/ba-2-$n.png" -background "$background" -gravity south -splice 0x6 -gravity center -append "$work/ba-$n.png"
        tiles+=("$work/ba-$n.png")
    done
    local icons=()
    for size in 16 22 24 32; do icons+=("$d/icons/icon-$size.png"); done
    for size in 16 22 24 32; do
        convert "$d/icons/icon-$size.png" -filter point -scale 400% "$work/ba-i$size.png"
        icons+=("$work/ba-i$size.png")
    done
    row "$work/ba-stones.png" 10 "${tiles[@]}"
    row "$work/ba-icons.png" 12 "${icons[@]}"
    convert -background "$background" "$work/ba-stones.png" "$work/ba-icons.png" -gravity south -splice 0x10 -gravity west -append "$out"
}
set_row "$before" "$work/ba-before.png"
set_row "$art" "$work/ba-after.png"
label "Before" "$work/ba-l1.png"
label "After" "$work/ba-l2.png"
label "o_Granat, Ametyst, Topaz, Rubin, Peridot, g_Tanzanit, m_Szafir, s_Brylant: 1x enlarged 6x over 2x enlarged 3x. Icon 16, 22, 24, 32 px: true size, then 4x" "$work/ba-l0.png"
convert -background "$background" "$work/ba-l0.png" "$work/ba-l1.png" "$work/ba-before.png" "$work/ba-l2.png" "$work/ba-after.png" \
    -gravity south -splice 0x14 -gravity west -append -bordercolor "$background" -border 16 +repage -depth 8 \
    -define png:exclude-chunks=date,time +set date:create +set date:modify \
    "$repo/docs/pictures-before-after.png"
echo "wrote $repo/docs/pictures-before-after.png"
