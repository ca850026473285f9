#!/usr/bin/env bash
# Load end of an FTP listing and a news index in evantor under Wine beside
# lynx -dump of the same URLs, interleaved (bench/peer_load.py does the
# timing), at two sizes each to show whether the time grows linearly:
#   bench/netproto_load.sh [EVANTOR_EXE] [--runs N] [--names A,B] [--articles C,D]
# The servers are bench/netproto_peers.py (a directory of N names, a group
# of N articles; evantor asks NLST and XHDR, lynx LIST and HEAD).  Defaults:
# 3 runs, 25000 and 50000 names, 2500 and 5000 articles.  The Wine session
# is the start-up benchmark's (under $EVANTOR_BUILD, else /tmp); everything
# is stopped at the end.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=${EVANTOR_BUILD:-$root/build}
program=$build/win64/ui/evantor.exe
case ${1:-} in *.exe) program=$1; shift ;; esac
runs=3 names=25000,50000 articles=2500,5000
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --names) names=$2; shift 2 ;;
    --articles) articles=$2; shift 2 ;;
    *) echo "usage: netproto_load.sh [EVANTOR_EXE] [--runs N] [--names A,B] [--articles C,D]" >&2
       exit 2 ;;
  esac
done
[ -f "$program" ] || { echo "netproto_load.sh: $program is missing" >&2; exit 2; }
command -v lynx >/dev/null || { echo "netproto_load.sh: lynx is missing" >&2; exit 2; }
if [ -n "${EVANTOR_BUILD:-}" ]; then base=$EVANTOR_BUILD/startup-bench; else base=/tmp/evantor-startup-$(id -u); fi
prefix=$base/wineprefix session=$base/wine-session state=$base/netproto
free_display() {
  local n=$1
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  echo ":$n"
}
display=$(free_display 150)
servers_pid= keeper_pid=
cleanup() {
  [ -n "$keeper_pid" ] && kill "$keeper_pid" 2>/dev/null
  bash "$root/tools/wine-session" stop "$prefix" "$display" "$session" >/dev/null 2>&1
  [ -n "$servers_pid" ] && kill "$servers_pid" 2>/dev/null
}
trap cleanup EXIT
rm -rf "$state"
mkdir -p "$state"
python3 "$here/netproto_peers.py" "$state" </dev/null >"$state/servers.out" 2>&1 &
servers_pid=$!
for _ in $(seq 50); do [ -s "$state/ftp.port" ] && [ -s "$state/news.port" ] && break; sleep 0.1; done
[ -s "$state/news.port" ] || { echo "netproto_load.sh: the servers did not start" >&2; exit 1; }
ftp=$(cat "$state/ftp.port") news=$(cat "$state/news.port")
timeout 400 bash "$root/tools/wine-session" start "$prefix" "$display" "$session" >/dev/null \
  || { echo "netproto_load.sh: the Wine session did not start" >&2; exit 1; }
# Wine's desktop process stays up between runs, as in a user's session.
keeper=$build/win64/bench/bench_keeper.exe
[ -f "$keeper" ] || { echo "netproto_load.sh: $keeper is missing" >&2; exit 2; }
WINEPREFIX=$prefix DISPLAY=$display WINEDEBUG=-all /usr/lib/wine/wine64 "$keeper" \
  >/dev/null 2>&1 </dev/null &
keeper_pid=$!
sleep 1
printf '[Document Windows]\r\nx=0\r\ny=0\r\nwidth=800\r\nheight=600\r\n[Services]\r\nNNTP_Server=127.0.0.1:%s\r\n' \
  "$news" >"$prefix/drive_c/windows/evantor.ini"
# lynx's own settings would show a news group 30 articles at a time.
printf 'NEWS_CHUNK_SIZE:1000000\nNEWS_MAX_CHUNK:1000000\n' >"$state/lynx.cfg"
export LYNX_CFG=$state/lynx.cfg
compare() {
  echo "== $1"
  WINEPREFIX=$prefix DISPLAY=$display WINEDEBUG=-all \
    WINEDLLOVERRIDES="winealsa.drv,winepulse.drv=d;mscoree,mshtml=" \
    python3 "$here/peer_load.py" --evantor "$program" --url "$2" --evantor-url "$2" \
      --peer lynx --peer-url "$3" --runs "$runs"
}
for n in ${names//,/ }; do
  compare "FTP listing of $n names" "ftp://127.0.0.1:$ftp/d$n" "ftp://127.0.0.1:$ftp/d$n/"
done
for n in ${articles//,/ }; do
  compare "news index of $n articles" "news:bench.$n/1-$n" "nntp://127.0.0.1:$news/bench.$n/1-$n"
done
