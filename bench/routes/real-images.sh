#!/usr/bin/env bash
# Builds the benchmark's folder of real images, none made on the project: photographs and illustrations
# unpacked (not installed) from Debian's desktop-background packages, screenshots from the Rust
# documentation when it is on the machine, and AVIF, HEIC and tiny copies made from those photographs
# with the installed encoders. Nothing lands in the repository.
#
# Usage: bench/routes/real-images.sh [CACHE]   (default /var/cache/zendry-bench); prints the folder.
set -euo pipefail
cache="${1:-/var/cache/zendry-bench}"
tools=/opt/zendry-tools/bin
mkdir -p "$cache/debs" "$cache/unpacked"
if [ ! -d "$cache/unpacked/usr/share/backgrounds/mate" ]; then
  (cd "$cache/debs" && apt-get download gnome-backgrounds plasma-workspace-wallpapers mate-backgrounds >/dev/null)
  for deb in "$cache"/debs/*.deb; do dpkg -x "$deb" "$cache/unpacked"; done
fi
u="$cache/unpacked/usr/share"
out="$cache/images"
rm -rf "$out"
mkdir -p "$out"
take() { cp "$u/$1" "$out/$2"; }

# JPEG photographs (two grey ones), 0.1 to 4 megapixels, and one of 14.7.
for n in Garden Dune Wood Aqua TwoWings Storm GreenMeadow RainDrops Blinds LadyBird; do
  take "backgrounds/mate/nature/$n.jpg" "photo-$n.jpg"
done
take wallpapers/Grey/contents/images/1280x1024.jpg grey-Grey.jpg
take wallpapers/ColdRipple/contents/screenshot.jpg grey-ColdRipple-small.jpg
take wallpapers/ColorfulCups/contents/images/2560x1600.jpg photo-ColorfulCups.jpg
take wallpapers/Path/contents/screenshot.jpg photo-Path-small.jpg
take wallpapers/Shell/contents/images/720x1440.jpg drawing-Shell.jpg
take wallpapers/Volna/contents/images/5120x2880.jpg large-Volna.jpg
# PNG illustrations (one with transparency), wallpaper previews.
for n in Flow Waves Spring Silk Arc-Colors-Transparent-Wallpaper; do take "backgrounds/mate/abstract/$n.png" "drawing-$n.png"; done
take backgrounds/mate/desktop/Float-into-MATE.png drawing-Float.png
take backgrounds/mate/desktop/Ubuntu-Mate-Dark-no-logo.png drawing-MateDark.png
take wallpapers/Kay/contents/images_dark/1080x1920.png drawing-KayDark.png
take wallpapers/Opal/contents/screenshot.png drawing-Opal-small.png
take wallpapers/FlyingKonqui/contents/screenshot.png drawing-Konqui-small.png
# WebP illustrations of 16.8 megapixels and one tiny one.
for n in wood-d symbolic-l; do take "backgrounds/gnome/$n.webp" "drawing-$n.webp"; done
take backgrounds/gnome/vnc-l.webp tiny-vnc.webp
# Screenshots.
docs=$(ls -d /root/.rustup/toolchains/*/share/doc/rust/html 2>/dev/null | head -1 || true)
if [ -n "$docs" ]; then
  cp "$docs/rustc/images/llvm-cov-show-01.png" "$out/screen-llvm-cov.png"
  cp "$docs/book/img/trpl14-01.png" "$out/screen-book-1.png"
  cp "$docs/book/img/trpl14-03.png" "$out/screen-book-3.png"
  cp "$docs/cargo/images/cargo-concurrency-over-time.png" "$out/screen-cargo-chart.png"
fi
# AVIF and HEIC copies of photographs, as cameras and phones save them.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tools/avifenc" -q 85 -s 6 "$u/backgrounds/mate/nature/YellowFlower.jpg" "$out/photo-YellowFlower.avif" >/dev/null
"$tools/avifenc" -q 85 -s 6 "$u/backgrounds/mate/nature/FreshFlower.jpg" "$out/photo-FreshFlower.avif" >/dev/null
"$tools/avifenc" -q 85 -s 6 "$u/backgrounds/mate/abstract/Arc-Colors-Transparent-Wallpaper.png" \
  "$out/drawing-Arc-alpha.avif" >/dev/null
"$tools/heif-enc" -q 90 -o "$out/photo-Storm.heic" "$u/backgrounds/mate/nature/Storm.jpg" >/dev/null
"$tools/heif-enc" -q 90 -o "$out/photo-YellowFlower.heic" "$u/backgrounds/mate/nature/YellowFlower.jpg" >/dev/null
"$tools/heif-enc" -q 90 -o "$out/screen-book-1.heic" "$out/screen-book-1.png" >/dev/null 2>&1 || true
"$tools/cwebp" -quiet -q 90 "$u/backgrounds/mate/nature/Garden.jpg" -o "$out/photo-Garden.webp"
"$tools/cwebp" -quiet -q 90 "$u/backgrounds/mate/nature/GreenMeadow.jpg" -o "$out/photo-GreenMeadow.webp"
"$tools/cwebp" -quiet -lossless "$out/screen-book-3.png" -o "$out/screen-book-3.webp"
# Tiny images: a photograph scaled down to 50 × 32 pixels.
"$tools/djpeg" -scale 1/8 -outfile "$work/tiny.ppm" "$u/wallpapers/Autumn/contents/screenshot.jpg"
"$tools/cjpeg" -quality 90 -outfile "$out/tiny-Autumn.jpg" "$work/tiny.ppm"
echo "$out"
