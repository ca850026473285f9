#!/usr/bin/env python3
"""Load end and peak memory of one page in evantor (under Wine) and in a peer
browser run natively, interleaved, seen the same way from outside for both:
the load ends at the last moment the process used processor time before
QUIET seconds of none (polled every 10 ms; the kernel counts in 10 ms
ticks).  Peak memory is the process's VmHWM then, settled memory its VmRSS.
Both fetch the same URL, in windows of the same size, evantor without its
splash.  The ratio shown is the median of each round's pair (evantor's run
over the peer's run right after it), with the machine's load average of
every run.

  peer_load.py --evantor EXE --url URL [--runs 5] [--peer dillo|lynx|...]
               [--peer-display :N]      (--peer none: evantor alone)
               [--evantor-url URL] [--peer-url URL]   (each instead of --url)

Run by bench/peer_load.sh, which starts the Wine session (WINEPREFIX and
DISPLAY in the environment) and a private X server for the peer.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

QUIET = 2.0
POLL = 0.01
BOUND = 300.0


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    except (OSError, IndexError, ValueError):
        return None


def memory_kib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def measure(argv, env, own_session=False):
    start = time.monotonic()
    # A peer in a session of its own: what it signals to its process group
    # does not reach the benchmark.
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=own_session)
    last = None
    last_change = start
    while True:
        now = time.monotonic()
        ticks = cpu_ticks(proc.pid)
        if ticks is None or proc.poll() is not None:
            break
        if ticks != last:
            last = ticks
            last_change = now
        elif now - last_change >= QUIET:
            break
        if now - start > BOUND:
            break
        time.sleep(POLL)
    peak = memory_kib(proc.pid, "VmHWM")
    settled = memory_kib(proc.pid, "VmRSS")
    cpu = (last or 0) * 10
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return (last_change - start) * 1000.0, cpu, peak, settled


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--evantor", required=True)
    p.add_argument("--url", required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--peer", default="dillo")
    p.add_argument("--peer-display", default=os.environ.get("DISPLAY", ""))
    p.add_argument("--evantor-url", default="")
    p.add_argument("--peer-url", default="")
    a = p.parse_args()

    evantor_url = a.evantor_url or a.url
    peer_url = a.peer_url or a.url
    wine = ["/usr/lib/wine/wine64", a.evantor, "-nosplash", evantor_url]
    # A home of its own: no settings or cache of earlier runs.
    home = tempfile.mkdtemp(prefix="peer-home-")
    peer_env = dict(os.environ, DISPLAY=a.peer_display, HOME=home)
    if a.peer == "dillo":
        peer = [a.peer, "-g", "800x600", peer_url]
    elif a.peer == "lynx":
        peer = [a.peer, "-dump", peer_url]  # its whole page, then it ends
    else:
        peer = [a.peer, peer_url]

    programs = [("evantor", wine, os.environ)]
    if a.peer != "none":
        programs.append((a.peer, peer, peer_env))
    results = {name: [] for name, _, _ in programs}
    pairs = []
    for run in range(1, a.runs + 1):
        for name, argv, env in programs:
            t, cpu, peak, settled = measure(argv, env, name != "evantor")
            results[name].append((t, cpu, peak, settled))
            print(f"run {run}: {name}: load end {t:.0f} ms (processor {cpu} ms), "
                  f"peak RSS {peak / 1024:.1f} MiB, settled RSS {settled / 1024:.1f} MiB, "
                  f"load average {os.getloadavg()[0]:.2f}", flush=True)
        if a.peer != "none" and results[a.peer][-1][0] > 0:
            pairs.append(results["evantor"][-1][0] / results[a.peer][-1][0])
    medians = {}
    for name, rows in results.items():
        times = [r[0] for r in rows]
        medians[name] = statistics.median(times)
        print(f"{name}: load end min {min(times):.0f} ms, median {medians[name]:.0f} ms; "
              f"processor median {statistics.median(r[1] for r in rows):.0f} ms; "
              f"peak RSS median {statistics.median(r[2] for r in rows) / 1024:.1f} MiB, "
              f"settled RSS median {statistics.median(r[3] for r in rows) / 1024:.1f} MiB")
    if pairs:
        print(f"evantor / {a.peer} (median of {len(pairs)} pairs of load ends): "
              f"{statistics.median(pairs):.2f} (pairs {min(pairs):.2f} to {max(pairs):.2f})")
    print(f"machine load average at the end: {os.getloadavg()[0]:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
