#!/usr/bin/env bash
# Debian's nginx as an HTTP peer on 127.0.0.1, run as the calling user with a
# configuration of its own:
#   nginx.sh start STATEDIR [DOCROOT]    writes STATEDIR/port
#   nginx.sh stop STATEDIR
# The document root (default STATEDIR/www) gets the files the tests ask for:
# index.html, empty.txt (0 bytes), big.bin (64 MiB, made once) and a
# location /moved that answers 301 to /index.html.  Keep-alive is on.
set -u
cmd=$1 state=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/peer-lib.sh"

stop() {
  peer_stop_pidfile "$state/nginx.pid"
  rm -f "$state/port"
}

start() {
  local root=${1:-$state/www} port
  mkdir -p "$state/tmp" "$root"
  stop
  [ -f "$root/index.html" ] || printf '<title>nginx peer</title>\n<h1>Index</h1>\n<p>Served by nginx.\n' >"$root/index.html"
  : >"$root/empty.txt"
  if [ ! -f "$root/big.bin" ] || [ "$(stat -c %s "$root/big.bin")" != 67108864 ]; then
    head -c 67108864 /dev/urandom >"$root/big.bin"
  fi
  port=$(python3 "$here/freeport.py")
  # Run as root, nginx would hand its workers to "nobody", who may not read a
  # document root inside a private build tree.
  local user=""
  [ "$(id -u)" = 0 ] && user="user root root;"
  cat >"$state/nginx.conf" <<CONF
$user
daemon on;
worker_processes 1;
pid $state/nginx.pid;
error_log $state/error.log warn;
events { worker_connections 64; }
http {
  # The common format, and the connection's number: tests tell a kept
  # connection by it.
  log_format peers '\$remote_addr - \$remote_user [\$time_local] "\$request" \$status '
                   '\$body_bytes_sent "\$http_referer" "\$http_user_agent" conn=\$connection';
  access_log $state/access.log peers;
  # When each answer's last byte went out, for the benchmarks' "after the
  # page was sent".
  log_format timing '\$msec "\$request"';
  access_log $state/timing.log timing;
  client_body_temp_path $state/tmp/body;
  proxy_temp_path $state/tmp/proxy;
  fastcgi_temp_path $state/tmp/fastcgi;
  uwsgi_temp_path $state/tmp/uwsgi;
  scgi_temp_path $state/tmp/scgi;
  types { text/html html htm; text/plain txt; image/gif gif; image/jpeg jpg;
          application/octet-stream bin; }
  default_type application/octet-stream;
  keepalive_timeout 30;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    root $root;
    location = /moved { return 301 /index.html; }
  }
}
CONF
  if ! /usr/sbin/nginx -c "$state/nginx.conf" -p "$state" -e "$state/error.log" 2>>"$state/error.log"; then
    echo "nginx.sh: nginx did not start:" >&2
    tail -n 5 "$state/error.log" >&2
    return 1
  fi
  if peer_wait_port "$port"; then
    echo "$port" >"$state/port"
    return 0
  fi
  echo "nginx.sh: nginx did not answer on port $port" >&2
  stop
  return 1
}

case $cmd in
  start) shift 2; start "$@" ;;
  stop) stop ;;
  *) echo "usage: nginx.sh start|stop STATEDIR [DOCROOT]" >&2; exit 2 ;;
esac
