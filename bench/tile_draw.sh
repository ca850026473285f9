#!/usr/bin/env bash
# The background tiling benchmark under Wine (see bench/tile_draw.cpp):
#   bench/tile_draw.sh PATH/TO/tile_draw.exe [ROUNDS]
# The Wine prefix lives under $EVANTOR_BUILD/tile-draw (else
# /tmp/evantor-tile-draw-UID), on a display nobody uses; it is stopped at
# the end.
set -u
exe=${1:-}
rounds=${2:-5}
if [ -z "$exe" ] || [ ! -f "$exe" ]; then
  echo "usage: tile_draw.sh TILE_DRAW_EXE [ROUNDS]" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
base=${EVANTOR_BUILD:+$EVANTOR_BUILD/tile-draw}
base=${base:-/tmp/evantor-tile-draw-$(id -u)}
prefix=$base/wineprefix
session=$base/wine-session
mkdir -p "$base"
n=150
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do
  n=$((n + 1))
done
display=:$n
trap 'bash "$root/tools/wine-session" stop "$prefix" "$display" "$session" >/dev/null 2>&1' EXIT
bash "$root/tools/wine-session" start "$prefix" "$display" "$session" >/dev/null || exit 1
WINEPREFIX=$prefix DISPLAY=$display WINEDEBUG=-all /usr/lib/wine/wine64 "$exe" "$rounds"
