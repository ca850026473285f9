#!/usr/bin/env bash
# Starts or stops every peer the Windows tests use, each in a state
# directory of its own under STATEDIR:
#   start-all.sh start|stop STATEDIR
# http/ our own HTTP peer, nginx/ Debian's nginx, proxy/ tinyproxy, lines/
# our own FTP, gopher and news servers, smtp/ our own SMTP peer.  Every
# one is expected: start fails when any of them did not start (the others
# are still started, and stop ends them), so that the tests needing it do
# not pass without having run.
set -u
cmd=$1 state=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
status=0
failed=()
run() {
  local script=$1 dir=$2
  if [ ! -f "$here/$script" ]; then
    echo "start-all.sh: $here/$script is missing" >&2
    failed+=("$script")
    status=1
    return
  fi
  if ! bash "$here/$script" "$cmd" "$state/$dir"; then
    echo "start-all.sh: $script $cmd failed" >&2
    failed+=("$script")
    status=1
  fi
}
mkdir -p "$state"
# The daemons change directory: give them a whole path.
state=$(cd "$state" && pwd)
if [ "$cmd" = start ]; then
  # A run that died left its state behind: a stale port file would point
  # the tests at nothing.
  rm -f "$state"/*/port
fi
run httppeer-fixture.sh http
run nginx.sh nginx
run tinyproxy.sh proxy
run linepeers.sh lines
run smtppeer-fixture.sh smtp
if [ $status != 0 ]; then
  echo "start-all.sh: $cmd failed for: ${failed[*]}" >&2
fi
exit $status
