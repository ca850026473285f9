#!/usr/bin/env bash
# Starts or stops the misbehaving HTTP peer (httppeer.py) for the tests:
#   httppeer-fixture.sh start STATEDIR   starts it in the background; its
#                                        port is then in STATEDIR/port and
#                                        its request log in STATEDIR/log/
#   httppeer-fixture.sh stop STATEDIR    ends the peer that start began
# The tests find it through EVANTOR_PEER_STATE=STATEDIR.  Other python peers
# of the same kind start through it with PEER_SCRIPT (the script beside this
# one) and PEER_LOGS (the pattern of their log files) set.
set -u
cmd=${1:-} state=${2:-}
if [ -z "$cmd" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop STATEDIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
script=${PEER_SCRIPT:-httppeer.py} logs=${PEER_LOGS:-*.req} name=${PEER_SCRIPT:-httppeer.py}
name=${name%.py}
source "$here/peer-lib.sh"

stop() {
  peer_stop_pidfile "$state/pid"
  rm -f "$state/port"
}

start() {
  stop
  mkdir -p "$state/log"
  rm -f "$state/log/"$logs
  setsid python3 "$here/$script" --port-file "$state/port" --log "$state/log" \
    >"$state/peer.log" 2>&1 </dev/null &
  echo $! >"$state/pid"
  local i
  for i in $(seq 100); do
    [ -s "$state/port" ] && { echo "$name: port $(cat "$state/port"), state $state"; return 0; }
    kill -0 "$(cat "$state/pid")" 2>/dev/null || break
    sleep 0.1
  done
  echo "$name: did not start:" >&2
  cat "$state/peer.log" >&2
  stop
  return 1
}

case $cmd in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop STATEDIR" >&2; exit 2 ;;
esac
