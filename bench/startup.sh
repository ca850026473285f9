#!/usr/bin/env bash
# The start-up benchmark: startup.exe starts evantor.exe on a 2 MB local page
# under Wine and prints the times to its window, title, first paint and load
# end (see bench/startup.cpp):
#   bench/startup.sh [STARTUP_EXE [EVANTOR_EXE]] [STARTUP_ARGS...]
#   e.g. bench/startup.sh build/win64/bench/startup.exe --runs 5 --local
# The programs default to the win64 tree under $EVANTOR_BUILD (else build/).
# The Wine prefix lives under $EVANTOR_BUILD/startup-bench (else
# /tmp/evantor-startup-UID), on a display nobody uses; it is stopped at the
# end.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=${EVANTOR_BUILD:-$root/build}
bench=$build/win64/bench/startup.exe
program=$build/win64/ui/evantor.exe
case ${1:-} in *.exe) bench=$1; shift ;; esac
case ${1:-} in *.exe) program=$1; shift ;; esac
for f in "$bench" "$program"; do
  if [ ! -f "$f" ]; then
    echo "usage: startup.sh [STARTUP_EXE [EVANTOR_EXE]] [STARTUP_ARGS...] ($f is missing)" >&2
    exit 2
  fi
done
bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
if [ -n "${EVANTOR_BUILD:-}" ]; then
  base=$EVANTOR_BUILD/startup-bench
else
  base=/tmp/evantor-startup-$(id -u)
fi
prefix=$base/wineprefix
session=$base/wine-session
mkdir -p "$base"

n=150
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do
  n=$((n + 1))
done
display=:$n

cleanup() {
  bash "$root/tools/wine-session" stop "$prefix" "$display" "$session" >/dev/null 2>&1
}
trap cleanup EXIT

if ! timeout 400 bash "$root/tools/wine-session" start "$prefix" "$display" "$session" >/dev/null; then
  echo "startup.sh: the Wine session did not start" >&2
  exit 1
fi
WINEPREFIX=$prefix DISPLAY=$display WINEDEBUG=-all \
  WINEDLLOVERRIDES="winealsa.drv,winepulse.drv=d;mscoree,mshtml=" \
  timeout 1200 /usr/lib/wine/wine64 "$bench" "$program" "$@" </dev/null 2>&1 | tr -d '\r'
exit "${PIPESTATUS[0]}"
