#!/usr/bin/env bash
# The loopback fetch benchmark: curl and http_fetch.exe (under Wine) fetch the
# same 64 MiB file from Debian's nginx, best of RUNS runs each, and the
# program's rate is shown as a share of curl's.
#   bench/http_fetch.sh PATH/TO/http_fetch.exe [RUNS]
# nginx and the Wine prefix live under $EVANTOR_BUILD/http-fetch (else
# /tmp/evantor-http-fetch-UID); both are stopped again at the end.
set -u
exe=${1:-}
runs=${2:-3}
if [ -z "$exe" ] || [ ! -f "$exe" ]; then
  echo "usage: http_fetch.sh HTTP_FETCH_EXE [RUNS]" >&2
  exit 2
fi
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
if [ -n "${EVANTOR_BUILD:-}" ]; then
  base=$EVANTOR_BUILD/http-fetch
else
  base=/tmp/evantor-http-fetch-$(id -u)
fi
nginx_state=$base/nginx
prefix=$base/wineprefix
session=$base/wine-session
mkdir -p "$base"

# A display nobody uses.
n=150
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do
  n=$((n + 1))
done
display=:$n

cleanup() {
  bash "$root/tools/wine-session" stop "$prefix" "$display" "$session" >/dev/null 2>&1
  bash "$root/tests/peers/nginx.sh" stop "$nginx_state" >/dev/null 2>&1
}
trap cleanup EXIT

if ! bash "$root/tests/peers/nginx.sh" start "$nginx_state"; then
  echo "http_fetch.sh: nginx did not start (see $nginx_state/error.log)" >&2
  exit 1
fi
port=$(cat "$nginx_state/port")
url=http://127.0.0.1:$port/big.bin
size=$(stat -c %s "$nginx_state/www/big.bin")

if ! timeout 400 bash "$root/tools/wine-session" start "$prefix" "$display" "$session" >/dev/null; then
  echo "http_fetch.sh: the Wine session did not start" >&2
  exit 1
fi

best_curl=0
for _ in $(seq "$runs"); do
  out=$(timeout 120 curl -s -o /dev/null -w '%{size_download} %{speed_download}' "$url") || out="0 0"
  read -r got rate <<<"$out"
  if [ "$got" != "$size" ]; then
    echo "http_fetch.sh: curl fetched $got of $size bytes" >&2
    exit 1
  fi
  best_curl=$(awk -v a="$best_curl" -v b="$rate" 'BEGIN { print ((b + 0 > a + 0) ? b : a) }')
done

log=$base/http_fetch.log
WINEPREFIX=$prefix DISPLAY=$display WINEDEBUG=-all \
  WINEDLLOVERRIDES="winealsa.drv,winepulse.drv=d;mscoree,mshtml=" \
  timeout 600 /usr/lib/wine/wine64 "$exe" "$url" "$runs" </dev/null >"$log" 2>&1
status=$?
cat "$log"
best=$(sed -n 's/^best bytes=\([0-9]*\) .*bytes_per_second=\([0-9.]*\).*/\1 \2/p' "$log" | tr -d '\r')
read -r bytes ours <<<"${best:-0 0}"
if [ "$status" != 0 ] || [ "$bytes" != "$size" ]; then
  echo "http_fetch.sh: http_fetch.exe failed (status $status, $bytes of $size bytes)" >&2
  exit 1
fi

bare=$(sed -n 's/^bare bytes=.*bytes_per_second=\([0-9.]*\).*call=\([0-9]*\).*/\1 \2/p' "$log" | tr -d '\r')
read -r bare_rate call <<<"${bare:-0 0}"
awk -v c="$best_curl" -v o="$ours" -v r="$runs" -v b="$bytes" -v w="$bare_rate" -v k="$call" \
    -v l="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
  printf "curl:       %8.1f MB/s (best of %d)\n", c / 1e6, r
  printf "bare loop:  %8.1f MB/s (best of %d, %d-byte receives under Wine)\n", w / 1e6, r, k
  printf "http_fetch: %8.1f MB/s (best of %d, %d bytes)\n", o / 1e6, r, b
  printf "ratio:      %8.1f %% of the bare loop (goal 90 %%), %.1f %% of curl\n", \
    (w > 0) ? 100 * o / w : 0, (c > 0) ? 100 * o / c : 0
  printf "load average: %s\n", l
}'
