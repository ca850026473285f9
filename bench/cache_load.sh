#!/usr/bin/env bash
# Start-up with a disk cache of many entries and the load end of one page
# served from it, beside a peer browser (default dillo) loading the same
# page from nginx, interleaved (bench/peer_load.sh does the timing):
#   bench/cache_load.sh PAGE [EVANTOR_EXE] [--entries N] [--runs N] [--peer PROGRAM]
# The cache holds N small entries (default 20000) and the page, all in
# MAIN.NDX; the program is started on the page's http URL, which the cache
# answers without asking nginx (the ruler's nginx.sh serves it for the peer).
# nginx serves the page's own folder, so that both browsers find what the
# page refers to (its pictures, its style sheets) where a user's would.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
perf=${EVANTOR_PERF:-/work/shared/perf}
page=${1:?usage: cache_load.sh PAGE [EVANTOR_EXE] [--entries N] [--runs N] [--peer PROGRAM]}
shift
args=()
entries=20000
while [ $# -gt 0 ]; do
  case $1 in
    --entries) entries=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
out=${EVANTOR_BUILD:-$root/build}/cache-bench
rm -rf "$out/www" "$out/cache" "$out/nginx/access.log"
mkdir -p "$out/www" "$out/cache"
page=$(cd "$(dirname "$page")" && pwd)/$(basename "$page")
ln -s "$(dirname "$page")" "$out/www/site"
port=$(python3 "$root/tests/peers/freeport.py")
bash "$perf/nginx.sh" start "$out" "$port" >/dev/null || { echo "cache_load.sh: nginx did not start" >&2; exit 1; }
trap 'bash "$perf/nginx.sh" stop "$out" >/dev/null 2>&1' EXIT
url="http://127.0.0.1:$port/site/$(basename "$page")"
python3 - "$out/cache" "$url" "$page" "$entries" <<'PY'
import os, shutil, sys, time
cache, url, page, entries = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
now = int(time.time())
lines = []
for n in range(entries):
    name = "kzt%X.TMP" % (n + 0x1000)
    with open(os.path.join(cache, name), "wb") as f:
        f.write(b"<p>%d\n" % n)
    size = os.path.getsize(os.path.join(cache, name))
    lines.append("F\thttp://127.0.0.1/entry/%d.html\t%d\t%d\t0\t%d\ttext/html\t%s\t1\t0\n"
                 % (n, size, now - 86400, now - n, name))
shutil.copy(page, os.path.join(cache, "kztFFFFF.TMP"))
lines.append("F\t%s\t%d\t%d\t0\t%d\ttext/html\tkztFFFFF.TMP\t9\t0\n"
             % (url, os.path.getsize(page), now - 86400, now))
with open(os.path.join(cache, "MAIN.NDX"), "w") as f:
    f.writelines(lines)
PY
cache_windows="Z:$(echo "$out/cache" | tr / '\\')"
export EVANTOR_BUILD=${EVANTOR_BUILD:-$root/build}
PEER_LOAD_INI=$(printf '[Main]\r\nEnable_Disk_Cache=yes\r\n[MainDiskCache]\r\nDirectory=%s\r\nSize_Kilobytes=1048576\r\nVerify_Policy=0\r\n' "$cache_windows") \
  bash "$here/peer_load.sh" "$page" "${args[@]}" --evantor-url "$url" --peer-url "$url"
echo "requests of the program for the page that reached nginx: $(grep Zodevozi "$out/nginx/access.log" 2>/dev/null | grep -c "GET /site/$(basename "$page")")"
