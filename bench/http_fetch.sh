#!/usr/bin/env bash
# The loopback fetch benchmark: curl and http_fetch.exe (under Wine) fetch the
# same 64 MiB file from Debian's nginx, RUNS runs each.  The figure is the
# median over the runs of each fetch's rate over the bare receive loop run
# right after it (a pair sees the same machine load); curl's median rate is
# shown beside it, and the load average before and after.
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

load_before=$(cut -d' ' -f1 /proc/loadavg)
curl_rates=()
for _ in $(seq "$runs"); do
  out=$(timeout 120 curl -s -o /dev/null -w '%{size_download} %{speed_download}' "$url") || out="0 0"
  read -r got rate <<<"$out"
  if [ "$got" != "$size" ]; then
    echo "http_fetch.sh: curl fetched $got of $size bytes" >&2
    exit 1
  fi
  curl_rates+=("$rate")
done
median_curl=$(printf '%s\n' "${curl_rates[@]}" | sort -g | awk '{ v[NR] = $1 }
  END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')

log=$base/http_fetch.log
WINEPREFIX=$prefix DISPLAY=$display WINEDEBUG=-all \
  WINEDLLOVERRIDES="winealsa.drv,winepulse.drv=d;mscoree,mshtml=" \
  timeout 600 /usr/lib/wine/wine64 "$exe" "$url" "$runs" </dev/null >"$log" 2>&1
status=$?
tr -d '\r' <"$log"
best=$(sed -n 's/^best bytes=\([0-9]*\) .*/\1/p' "$log" | tr -d '\r')
if [ "$status" != 0 ] || [ "${best:-0}" != "$size" ]; then
  echo "http_fetch.sh: http_fetch.exe failed (status $status, ${best:-0} of $size bytes)" >&2
  exit 1
fi
pairs=$(sed -n 's/^pairs runs=\([0-9]*\) median_ratio=\([0-9.]*\) min_ratio=\([0-9.]*\) max_ratio=\([0-9.]*\).*/\1 \2 \3 \4/p' "$log" | tr -d '\r')
read -r n median low high <<<"${pairs:-0 0 0 0}"
rates=$(sed -n 's/^run [0-9]*: outcome.*mb_per_second=\([0-9.]*\).*/\1/p' "$log" | tr -d '\r' | sort -g \
  | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
awk -v c="$median_curl" -v o="$rates" -v r="$runs" -v n="$n" -v m="$median" -v lo="$low" -v hi="$high" \
    -v l0="$load_before" -v l1="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
  printf "curl:       %8.1f MB/s (median of %d)\n", c / 1e6, r
  printf "http_fetch: %8.1f MB/s (median of %d)\n", o, r
  printf "ratio:      %8.2f of the bare loop (median of %d pairs, %.2f to %.2f; goal 0.90), %.2f of curl\n", \
    m, n, lo, hi, (c > 0) ? o * 1e6 / c : 0
  printf "load average: %s before, %s after\n", l0, l1
}'
