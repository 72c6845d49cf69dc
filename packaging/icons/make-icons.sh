#!/usr/bin/env bash
# Writes the hicolor icons from the program's icon art (resources/main_icon.ico: 32 x 32
# and 16 x 16): those two sizes as they are, the larger ones scaled from the 32 x 32
# image. Needs ImageMagick. The icons are kept in the repository; run this again after
# changing the icon art.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
art=$here/../../resources/main_icon.ico
name=org.tolvanne.Bench
write() {  # SIZE IMAGE-INDEX [RESIZE-OPTIONS...]
  local size=$1 index=$2
  shift 2
  mkdir -p "$here/hicolor/${size}x${size}/apps"
  convert "$art[$index]" "$@" -strip -define png:exclude-chunks=date,time \
    "PNG32:$here/hicolor/${size}x${size}/apps/$name.png"
}
write 16 1
write 32 0
for size in 48 64 128 256; do write "$size" 0 -filter Lanczos -resize "${size}x${size}"; done
