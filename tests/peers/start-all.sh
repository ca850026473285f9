#!/usr/bin/env bash
# Starts or stops every peer the Windows tests use, each in a state
# directory of its own under STATEDIR:
#   start-all.sh start|stop STATEDIR
# http/ our own HTTP peer, nginx/ Debian's nginx, proxy/ tinyproxy.  A peer
# that cannot start is reported and left out; the tests that need it skip.
set -u
cmd=$1 state=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
status=0
run() {
  local script=$1 dir=$2
  [ -f "$here/$script" ] || return 0
  if ! bash "$here/$script" "$cmd" "$state/$dir"; then
    echo "start-all.sh: $script $cmd failed" >&2
    status=1
  fi
}
mkdir -p "$state"
if [ "$cmd" = start ]; then
  # A run that died left its state behind: a stale port file would point
  # the tests at nothing.
  rm -f "$state"/*/port
fi
run httppeer-fixture.sh http
run nginx.sh nginx
run tinyproxy.sh proxy
# Only a failure to stop matters to the run; a peer that did not start makes
# its tests skip.
[ "$cmd" = stop ] && exit $status
exit 0
