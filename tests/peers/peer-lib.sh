# Shell routines the peer scripts share (sourced, not run).

# Ends the process whose pid the file holds and removes the file; waits at
# most 5 s, then kills it outright.
peer_stop_pidfile() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  kill "$pid" 2>/dev/null
  for _ in $(seq 50); do
    # A daemon's parent here may never reap it: a zombie has ended too.
    case $(ps -o stat= -p "$pid" 2>/dev/null) in ''|Z*) break ;; esac
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
  rm -f "$file"
  return 0
}

# 0 once something accepts connections on 127.0.0.1:PORT, 1 after 10 s.
peer_wait_port() {
  local port=$1
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
