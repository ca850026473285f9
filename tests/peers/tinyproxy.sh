#!/usr/bin/env bash
# Debian's tinyproxy as an HTTP proxy on 127.0.0.1, run as the calling user
# with a configuration of its own:
#   tinyproxy.sh start STATEDIR    writes STATEDIR/port
#   tinyproxy.sh stop STATEDIR
set -u
cmd=$1 state=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/peer-lib.sh"

stop() {
  peer_stop_pidfile "$state/tinyproxy.pid"
  rm -f "$state/port"
}

start() {
  local port
  mkdir -p "$state"
  stop
  port=$(python3 "$here/freeport.py")
  cat >"$state/tinyproxy.conf" <<CONF
Port $port
Listen 127.0.0.1
Timeout 60
LogFile "$state/tinyproxy.log"
LogLevel Info
PidFile "$state/tinyproxy.pid"
MaxClients 20
Allow 127.0.0.1
ViaProxyName "tinyproxy"
CONF
  if [ "$(id -u)" = 0 ]; then
    printf 'User %s\nGroup %s\n' "$(id -un)" "$(id -gn)" >>"$state/tinyproxy.conf"
  fi
  if ! /usr/bin/tinyproxy -c "$state/tinyproxy.conf" 2>>"$state/tinyproxy.err"; then
    echo "tinyproxy.sh: tinyproxy did not start:" >&2
    tail -n 5 "$state/tinyproxy.err" >&2
    return 1
  fi
  if peer_wait_port "$port"; then
    echo "$port" >"$state/port"
    return 0
  fi
  echo "tinyproxy.sh: tinyproxy did not answer on port $port" >&2
  stop
  return 1
}

case $cmd in
  start) start ;;
  stop) stop ;;
  *) echo "usage: tinyproxy.sh start|stop STATEDIR" >&2; exit 2 ;;
esac
