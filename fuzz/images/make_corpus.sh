#!/bin/sh
# Writes the seed corpus of image_decode_fuzz: one small file per format.
# Needs ImageMagick's convert and gzip.
set -e
out="$(dirname "$0")/corpus"
mkdir -p "$out"
src="$out/.source.png"
convert -size 8x6 gradient:red-blue -alpha on -channel A -fx 'i/8' +channel "PNG32:$src"
convert "$src" "PNG32:$out/rgba.png"
convert "$src" -alpha off "PNG8:$out/palette.png"
convert "$src" -colorspace Gray -define png:color-type=0 -define png:bit-depth=2 "PNG:$out/grey2.png"
convert "$src" -interlace PNG "PNG32:$out/interlaced.png"
convert "$src" -alpha off "JPEG:$out/colour.jpg"
convert "$src" -alpha off -interlace JPEG "JPEG:$out/progressive.jpg"
convert "$src" -alpha off -colorspace Gray "JPEG:$out/grey.jpg"
convert "$src" "TIFF:$out/rgba.tif"
convert "$src" -alpha off -compress LZW "TIFF:$out/lzw.tif"
convert "$src" -define webp:lossless=true "WEBP:$out/lossless.webp"
convert "$src" -alpha off "WEBP:$out/lossy.webp"
convert "$src" "TGA:$out/rgba.tga"
convert "$src" -compress RLE "TGA:$out/rle.tga"
gzip -9 -n -c "$out/rgba.png" > "$out/rgba.png.gz"
rm -f "$src"
# Texture containers, header and a little data each.
zeros() { head -c "$1" /dev/zero; }
# PVR v2: 4x4 RGBA8888, 96 bytes in three levels.
{ printf '\064\000\000\000\004\000\000\000\004\000\000\000\002\000\000\000\022\000\000\000\140\000\000\000'
  zeros 20; printf 'PVR!'; zeros 4; zeros 96; } > "$out/v2.pvr"
# PVR v3: 4x4 "rgba" 8888, 3 levels, 8 bytes of metadata.
{ printf 'PVR\003'; zeros 4; printf 'rgba\010\010\010\010'; zeros 8
  printf '\004\000\000\000\004\000\000\000\001\000\000\000\001\000\000\000\001\000\000\000\003\000\000\000\010\000\000\000'
  zeros 8; zeros 84; } > "$out/v3.pvr"
# PKM 20: ETC2 RGB 8x8.
{ printf 'PKM 20\000\001\000\010\000\010\000\010\000\010'; zeros 32; } > "$out/etc2.pkm"
# DDS: 8x8 DXT1 with 4 levels.
{ printf 'DDS '; zeros 8; printf '\010\000\000\000\010\000\000\000'; zeros 8; printf '\004\000\000\000'
  zeros 52; printf 'DXT1'; zeros 40; zeros 56; } > "$out/dxt1.dds"
# 1x1 grey PNGs of 67 bytes whose text or palette-suggestion chunk declares
# 0x7F000000 bytes while the file ends inside its data.
for chunk in tEXt zTXt iTXt sPLT; do
  python3 - "$chunk" "$out/huge-$chunk.png" <<'PY'
import struct, sys, zlib
kind, path = sys.argv[1].encode(), sys.argv[2]
header = b"IHDR" + struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)
png = b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + header + struct.pack(">I", zlib.crc32(header))
png += struct.pack(">I", 0x7F000000) + kind + b"Comment\0"
open(path, "wb").write(png.ljust(67, b"x"))
PY
done
