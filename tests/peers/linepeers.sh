#!/usr/bin/env bash
# Starts or stops the stand-in FTP, gopher and news servers (linepeers.py):
#   linepeers.sh start STATEDIR   starts them in the background; their ports
#                                 are then in STATEDIR/ftp.port, gopher.port
#                                 and news.port, the lines they read in
#                                 STATEDIR/ftp.log, gopher.log and news.log
#                                 Debian's pyftpdlib and gophernicus beside
#                                 them (pyftpd.py, gophernicus.py) write
#                                 STATEDIR/pyftpd.port, gophernicus.port
#   linepeers.sh stop STATEDIR    ends what start began
# The tests find them through EVANTOR_LINES_STATE=STATEDIR.
set -u
cmd=${1:-} state=${2:-}
if [ -z "$cmd" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop STATEDIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/peer-lib.sh"

stop() {
  peer_stop_pidfile "$state/pid"
  peer_stop_pidfile "$state/pyftpd.pid"
  peer_stop_pidfile "$state/gophernicus.pid"
  rm -f "$state/port" "$state/"*.port
}

start() {
  stop
  mkdir -p "$state"
  setsid python3 "$here/linepeers.py" --state "$state" \
    >"$state/peer.log" 2>&1 </dev/null &
  echo $! >"$state/pid"
  # Debian's own python: pyftpdlib is its package.
  setsid /usr/bin/python3 "$here/pyftpd.py" --state "$state" \
    >"$state/pyftpd.out" 2>&1 </dev/null &
  echo $! >"$state/pyftpd.pid"
  setsid /usr/bin/python3 "$here/gophernicus.py" --state "$state" \
    >"$state/gophernicus.out" 2>&1 </dev/null &
  echo $! >"$state/gophernicus.pid"
  local i
  for i in $(seq 100); do
    [ -s "$state/port" ] && [ -s "$state/pyftpd.port" ] \
      && [ -s "$state/gophernicus.port" ] && { echo "linepeers: ftp $(cat "$state/ftp.port"), gopher $(cat "$state/gopher.port"), news $(cat "$state/news.port"), pyftpdlib $(cat "$state/pyftpd.port"), gophernicus $(cat "$state/gophernicus.port")"; return 0; }
    kill -0 "$(cat "$state/pid")" 2>/dev/null || break
    kill -0 "$(cat "$state/pyftpd.pid")" 2>/dev/null || break
    kill -0 "$(cat "$state/gophernicus.pid")" 2>/dev/null || break
    sleep 0.1
  done
  echo "linepeers: did not start:" >&2
  cat "$state/peer.log" "$state/pyftpd.out" "$state/gophernicus.out" >&2
  stop
  return 1
}

case $cmd in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop STATEDIR" >&2; exit 2 ;;
esac
