#!/usr/bin/env bash
# Real photographs and the copies people make of them, for the keeper figures of
# bench/keeper_table.mjs:
#   bench/real_photo_set.sh OUT [PHOTO.jpg ...]
# OUT/originals holds camera-like JPEGs: each photo as it came, given a capture date and a camera
# in its EXIF when it had none, its file dated at its capture time (as a camera import leaves it).
# OUT/copies holds, for each original STEM, STEM-KIND.EXT made now:
#   exact      a byte copy keeping the file time (cp -p)
#   oriented   turned in the file by jpegtran with an EXIF orientation that turns it back
#   png        the same pixels as PNG
#   bright     +1.5 EV, dark -1.5 EV (in linear light)
#   turn90, turn180, turn270   turned in pixels
#   watermark  a signature in a corner, EXIF dropped (as a web export does)
#   q60, q40   recompressed (the q40 copy without EXIF, as a messenger sends it)
#   half       half the size, EXIF dropped
#   crop5      5 % cut off the edges
#   blur2, blur5   gaussian blur of sigma 2 and 5
#   motion     a camera shake
# Without photos on the command line it takes the photographs that Debian's mate-backgrounds
# package ships and, when they are there, the two photographs of ../shared/fixtures.
# Needs ImageMagick (imagemagick), exiftool (libimage-exiftool-perl) and jpegtran
# (libjpeg-turbo-progs). Nothing it makes is committed.
set -euo pipefail
out=${1:?usage: real_photo_set.sh OUT [PHOTO.jpg ...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
# The real ImageMagick: a stand-in named convert may come first on PATH.
im=${CONVERT:-/usr/bin/convert}
for tool in "$im" exiftool jpegtran; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install imagemagick libimage-exiftool-perl libjpeg-turbo-progs)" >&2; exit 1; }
done
photos=("$@")
if ((${#photos[@]} == 0)); then
  nature=/usr/share/backgrounds/mate/nature
  for name in Aqua Blinds Dune FreshFlower Garden GreenMeadow LadyBird RainDrops Storm TwoWings Wood YellowFlower; do
    [[ -f $nature/$name.jpg ]] && photos+=("$nature/$name.jpg")
  done
  for f in "$here"/../../shared/fixtures/*.jpg; do [[ -f $f ]] && photos+=("$f"); done
fi
((${#photos[@]} > 0)) || { echo "no photographs: apt-get install mate-backgrounds, or name some" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/originals" "$out/copies"
# One original and its copies; the photos are made side by side, one per core.
one_photo() {
  local src=$1 n=$2
  local stem orig c w day a
  stem=$(basename "${src%.*}")
  orig="$out/originals/$stem.jpg"
  cp "$src" "$orig"
  if [[ -z $(exiftool -s3 -DateTimeOriginal "$orig") ]]; then
    # A capture date a few days apart for each photo, and a camera.
    day=$(printf '%02d' $((n % 28 + 1)))
    exiftool -q -overwrite_original -DateTimeOriginal="2019:06:$day 10:$(printf '%02d' $((n % 60))):00" \
      -Make=Canon -Model="Canon EOS 70D" -Orientation#=1 "$orig"
  fi
  exiftool -q -overwrite_original "-FileModifyDate<DateTimeOriginal" "$orig"

  c="$out/copies/$stem"
  w=$(identify -format %w "$orig")
  cp -p "$orig" "$c-exact.jpg"
  # Turned 90 degrees anticlockwise in the file; orientation 6 turns it back clockwise.
  jpegtran -copy all -rotate 270 -trim -outfile "$c-oriented.jpg" "$orig"
  exiftool -q -overwrite_original -Orientation#=6 "$c-oriented.jpg"
  "$im" "$orig" "$c-png.png"
  "$im" "$orig" -colorspace RGB -evaluate multiply 2.8284 -colorspace sRGB -quality 92 "$c-bright.jpg"
  "$im" "$orig" -colorspace RGB -evaluate multiply 0.35355 -colorspace sRGB -quality 92 "$c-dark.jpg"
  for a in 90 180 270; do "$im" "$orig" -rotate $a -quality 92 "$c-turn$a.jpg"; done
  "$im" "$orig" -strip -gravity southeast -fill 'rgba(255,255,255,0.55)' -pointsize $((w / 25)) \
    -annotate +$((w / 40))+$((w / 60)) '© M. Keller' -quality 90 "$c-watermark.jpg"
  "$im" "$orig" -quality 60 "$c-q60.jpg"
  "$im" "$orig" -strip -quality 40 "$c-q40.jpg"
  "$im" "$orig" -strip -resize 50% -quality 90 "$c-half.jpg"
  "$im" "$orig" -gravity center -crop 95%x95%+0+0 +repage -quality 92 "$c-crop5.jpg"
  "$im" "$orig" -gaussian-blur 0x2 -quality 92 "$c-blur2.jpg"
  "$im" "$orig" -gaussian-blur 0x5 -quality 92 "$c-blur5.jpg"
  "$im" "$orig" -motion-blur 0x10+30 -quality 92 "$c-motion.jpg"
}

n=0
for src in "${photos[@]}"; do
  n=$((n + 1))
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n; done
  one_photo "$src" "$n" &
done
while (($(jobs -rp | wc -l) > 0)); do wait -n; done
echo "$n originals, $(find "$out/copies" -type f | wc -l) copies in $out"
