#!/usr/bin/env bash
# Load end and peak memory of one page in evantor under Wine beside a peer
# browser run natively (default dillo), interleaved (see bench/peer_load.py):
#   bench/peer_load.sh PAGE [EVANTOR_EXE] [--runs N] [--peer PROGRAM] [--reload | --link]
# Both fetch the page over HTTP from the same nginx (serving the page's
# folder): dillo reads local files through helper processes, which would
# double its time.  The Wine session is the start-up benchmark's (under
# $EVANTOR_BUILD, else /tmp); the peer runs on an X server of its own.
# Everything is stopped at the end.  PEER_LOAD_INI (INI text) is added to
# the program's INI file.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=${EVANTOR_BUILD:-$root/build}
page=${1:?usage: peer_load.sh PAGE [EVANTOR_EXE] [--runs N] [--peer PROGRAM]}
shift
program=$build/win64/ui/evantor.exe
case ${1:-} in *.exe) program=$1; shift ;; esac
[ -f "$program" ] || { echo "peer_load.sh: $program is missing" >&2; exit 2; }
if [ -n "${EVANTOR_BUILD:-}" ]; then base=$EVANTOR_BUILD/startup-bench; else base=/tmp/evantor-startup-$(id -u); fi
prefix=$base/wineprefix session=$base/wine-session
free_display() {
  local n=$1
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  echo ":$n"
}
display=$(free_display 150)
peer_pid= keeper_pid=
nginx_state=$base/nginx
cleanup() {
  [ -n "$keeper_pid" ] && kill "$keeper_pid" 2>/dev/null
  bash "$root/tools/wine-session" stop "$prefix" "$display" "$session" >/dev/null 2>&1
  bash "$root/tests/peers/nginx.sh" stop "$nginx_state" >/dev/null 2>&1
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
}
trap cleanup EXIT
[ -f "$page" ] || { echo "peer_load.sh: $page is missing" >&2; exit 2; }
page=$(cd "$(dirname "$page")" && pwd)/$(basename "$page")
# The page's folder is reached through a link, so nginx's own files stay
# out of it.
mkdir -p "$base/www"
ln -sfn "$(dirname "$page")" "$base/www/site"
bash "$root/tests/peers/nginx.sh" start "$nginx_state" "$base/www" >/dev/null \
  || { echo "peer_load.sh: nginx did not start" >&2; exit 1; }
url=http://127.0.0.1:$(cat "$nginx_state/port")/site/$(basename "$page")
# With --link both start on a page that is one big picture (760x520, one
# colour, made with ImageMagick as the other picture benchmarks are) linking
# to the page, so a click in the middle of the window hits it.
start=()
for arg in "$@"; do
  if [ "$arg" = --link ]; then
    [ -f "$base/www/go.gif" ] || convert -size 760x520 xc:'#3060c0' "$base/www/go.gif" \
      || { echo "peer_load.sh: --link needs ImageMagick's convert" >&2; exit 2; }
    printf '<html><head><title>Start</title></head><body><a href="/site/%s"><img src="/go.gif" width=760 height=520 border=0 alt="go"></a></body></html>\n' \
      "$(basename "$page")" >"$base/www/start.html"
    start=(--start-url "${url%/site/*}/start.html")
  fi
done
timeout 400 bash "$root/tools/wine-session" start "$prefix" "$display" "$session" >/dev/null \
  || { echo "peer_load.sh: the Wine session did not start" >&2; exit 1; }
# As in a user's running session, Wine's desktop process stays up between
# runs (a keeper window holds it), so no run pays for starting it.
keeper=$build/win64/bench/bench_keeper.exe
[ -f "$keeper" ] || { echo "peer_load.sh: $keeper is missing" >&2; exit 2; }
WINEPREFIX=$prefix DISPLAY=$display WINEDEBUG=-all /usr/lib/wine/wine64 "$keeper" \
  >/dev/null 2>&1 </dev/null &
keeper_pid=$!
sleep 1
peer_display=$(free_display $(( ${display#:} + 1 )))
Xvfb "$peer_display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 </dev/null &
peer_pid=$!
sleep 1
# The same window size for both.
printf '[Document Windows]\r\nx=0\r\ny=0\r\nwidth=800\r\nheight=600\r\n' \
  >"$prefix/drive_c/windows/evantor.ini"
printf '%s' "${PEER_LOAD_INI:-}" >>"$prefix/drive_c/windows/evantor.ini"
PEER_LOAD_ACCESS_LOG=$nginx_state/access.log PEER_LOAD_TIMING_LOG=$nginx_state/timing.log WINEPREFIX=$prefix DISPLAY=$display WINEDEBUG=-all \
  WINEDLLOVERRIDES="winealsa.drv,winepulse.drv=d;mscoree,mshtml=" \
  python3 "$here/peer_load.py" --evantor "$program" --url "$url" --peer-display "$peer_display" "${start[@]}" "$@"
