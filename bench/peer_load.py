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
               [--reload | --link]

With --reload each browser first loads the page and settles, then Ctrl+R is
pressed in its window (real key events through the X server, xdotool), and
the figure is the load end after that key: navigation in a running window,
without start-up.  A run whose key reached no server (nginx's log in
PEER_LOAD_ACCESS_LOG gained no request of the page) is reported and left
out.  The load end here is the first moment when all but 5 ms of the
processor time up to the quiet had been used (every thread, in ns).  Each
is given twice: from the key, and from the moment nginx sent the page's
last byte (PEER_LOAD_TIMING_LOG, nginx's $msec of each answer), which
leaves out how soon the key and the request went out.

With --link the browsers start on a page (--start-url) that is one big
picture linking to the page, the window settles, and the figure is the load
end after a click on that picture: a link followed in a running window.
Unlike a reload, which lets dillo keep the pictures it has, this fetches and
decodes every picture of the page in both.

Run by bench/peer_load.sh, which starts the Wine session (WINEPREFIX and
DISPLAY in the environment) and a private X server for the peer.
"""
import argparse
import glob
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
    end(proc)
    return (last_change - start) * 1000.0, cpu, peak, settled


def end(proc):
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def cpu_ns(pid):
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def settle(proc, quiet):
    """Samples (time, processor ns) until the process used under 5 ms in the
    last `quiet` seconds; the samples."""
    samples = []
    start = time.monotonic()
    while proc.poll() is None:
        now = time.monotonic()
        samples.append((now, cpu_ns(proc.pid)))
        past = [c for t, c in samples if t >= now - quiet]
        if now - samples[0][0] >= quiet and samples[-1][1] - past[0] < 5e6:
            break
        if now - start > BOUND:
            break
        time.sleep(POLL)
    return samples


def load_end(samples, since):
    total = samples[-1][1]
    for t, c in samples:
        if c >= total - 5e6:
            return (t - since) * 1000.0
    return 0.0


def window_of(name, env, title):
    """The browser's main window: the largest visible one of that name (Wine
    also shows the program's hidden application window as a small icon
    bar, which may come first)."""
    for _ in range(300):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=env,
                             capture_output=True, text=True).stdout.split()
        best, area = None, 0
        for w in out:
            geometry = subprocess.run(["xdotool", "getwindowgeometry", w], env=env,
                                      capture_output=True, text=True).stdout
            size = [int(n) for n in geometry.split("Geometry:")[-1].strip().split("x")] \
                if "Geometry:" in geometry else [0, 0]
            if size[0] >= 300 and size[1] >= 200 and size[0] * size[1] > area:
                best, area = w, size[0] * size[1]
        if best:
            return best
        time.sleep(0.05)
    raise RuntimeError(f"{name}: no window named {title!r}")


def requests_of(path):
    log = os.environ.get("PEER_LOAD_ACCESS_LOG", "")
    if not log:
        return -1
    try:
        with open(log) as f:
            return sum(1 for line in f if f" {path} " in line)
    except OSError:
        return -1


def sent_at(path, since):
    """Monotonic time when nginx sent the last answer for `path` that
    reached its timing log after `since` (a monotonic time); None when none
    did.  nginx logs the wall clock, to the millisecond."""
    log = os.environ.get("PEER_LOAD_TIMING_LOG", "")
    if not log:
        return None
    offset = time.time() - time.monotonic()
    found = None
    try:
        with open(log) as f:
            for line in f:
                if f" {path} " not in line:
                    continue
                try:
                    t = float(line.split()[0]) - offset
                except (ValueError, IndexError):
                    continue
                if t >= since:
                    found = t
    except OSError:
        return None
    return found


def measure_reload(name, argv, env, own_session, url, link=False):
    """Load end after Ctrl+R (with link, a click into the middle of the
    window) in the settled window, processor ms of the load, settled RSS,
    load end after nginx sent the page (None when unknown); None when it
    reached no server."""
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=own_session)
    try:
        title = "Zodevozi Vantor" if name == "evantor" else "Dillo"
        window = window_of(name, env, title)
        settle(proc, 1.0)
        path = "/" + url.split("/", 3)[3]
        before = requests_of(path)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        time.sleep(0.3)  # Wine takes the focus change before keys count
        if link:
            # The pointer rests on the link first: the click alone is timed.
            subprocess.run(["xdotool", "mousemove", "--window", window, "400", "350"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
            time.sleep(0.3)
        settle(proc, 0.5)
        # The key goes out while the samples are taken; the time counts from
        # xdotool's start, the same for both browsers.
        start = time.monotonic()
        base = cpu_ns(proc.pid)
        if link:
            key = subprocess.Popen(["xdotool", "click", "1"], env=env)
        else:
            key = subprocess.Popen(["xdotool", "key", "--delay", "0", "ctrl+r"], env=env)
        samples = [(start, base)] + settle(proc, QUIET)
        key.wait(10)
        after = requests_of(path)
        if before >= 0 and after <= before:
            return None
        end_ms = load_end(samples, start)
        sent = sent_at(path, start)
        after_sent = (start + end_ms / 1000.0 - sent) * 1000.0 if sent is not None else None
        return (end_ms, (samples[-1][1] - base) / 1e6, memory_kib(proc.pid, "VmHWM"),
                memory_kib(proc.pid, "VmRSS"), after_sent)
    finally:
        end(proc)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--evantor", required=True)
    p.add_argument("--url", required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--peer", default="dillo")
    p.add_argument("--peer-display", default=os.environ.get("DISPLAY", ""))
    p.add_argument("--evantor-url", default="")
    p.add_argument("--peer-url", default="")
    p.add_argument("--reload", action="store_true")
    p.add_argument("--link", action="store_true")
    p.add_argument("--start-url", default="")
    a = p.parse_args()
    if a.link and not a.start_url:
        p.error("--link needs --start-url")

    evantor_url = a.evantor_url or a.url
    peer_url = a.peer_url or a.url
    first_evantor = a.start_url if a.link else evantor_url
    first_peer = a.start_url if a.link else peer_url
    wine = ["/usr/lib/wine/wine64", a.evantor, "-nosplash", first_evantor]
    # A home of its own: no settings or cache of earlier runs.
    home = tempfile.mkdtemp(prefix="peer-home-")
    peer_env = dict(os.environ, DISPLAY=a.peer_display, HOME=home)
    if a.peer == "dillo":
        peer = [a.peer, "-g", "800x600", first_peer]
    elif a.peer == "lynx":
        peer = [a.peer, "-dump", first_peer]  # its whole page, then it ends
    else:
        peer = [a.peer, first_peer]

    programs = [("evantor", wine, os.environ)]
    if a.peer != "none":
        programs.append((a.peer, peer, peer_env))
    results = {name: [] for name, _, _ in programs}
    pairs, sent_pairs = [], []
    for run in range(1, a.runs + 1):
        for name, argv, env in programs:
            if a.reload or a.link:
                got = measure_reload(name, argv, env, name != "evantor",
                                     evantor_url if name == "evantor" else peer_url, a.link)
                if got is None:
                    print(f"run {run}: {name}: the {'link' if a.link else 'reload'} reached no server; "
                          "left out", flush=True)
                    results[name].append(None)
                    continue
                t, cpu, peak, settled, after_sent = got
            else:
                t, cpu, peak, settled = measure(argv, env, name != "evantor")
                after_sent = None
            results[name].append((t, cpu, peak, settled, after_sent))
            sent_text = f", {after_sent:.0f} ms after the page was sent" if after_sent is not None else ""
            print(f"run {run}: {name}: load end {t:.0f} ms{sent_text} (processor {cpu:.0f} ms), "
                  f"peak RSS {peak / 1024:.1f} MiB, settled RSS {settled / 1024:.1f} MiB, "
                  f"load average {os.getloadavg()[0]:.2f}", flush=True)
        mine, theirs = results["evantor"][-1], results[a.peer][-1] if a.peer != "none" else None
        if mine and theirs and theirs[0] > 0:
            pairs.append(mine[0] / theirs[0])
        if mine and theirs and mine[4] is not None and theirs[4] is not None and theirs[4] > 0:
            sent_pairs.append(mine[4] / theirs[4])
    medians = {}
    for name, rows in results.items():
        rows = [r for r in rows if r]
        if not rows:
            continue
        times = [r[0] for r in rows]
        medians[name] = statistics.median(times)
        print(f"{name}: load end min {min(times):.0f} ms, median {medians[name]:.0f} ms; "
              f"processor median {statistics.median(r[1] for r in rows):.0f} ms; "
              f"peak RSS median {statistics.median(r[2] for r in rows) / 1024:.1f} MiB, "
              f"settled RSS median {statistics.median(r[3] for r in rows) / 1024:.1f} MiB")
        sent = [r[4] for r in rows if r[4] is not None]
        if sent:
            print(f"{name}: after the page was sent: min {min(sent):.0f} ms, "
                  f"median {statistics.median(sent):.0f} ms")
    if pairs:
        print(f"evantor / {a.peer} (median of {len(pairs)} pairs of load ends): "
              f"{statistics.median(pairs):.2f} (pairs {min(pairs):.2f} to {max(pairs):.2f})")
    if sent_pairs:
        print(f"evantor / {a.peer} (median of {len(sent_pairs)} pairs, after the page was sent): "
              f"{statistics.median(sent_pairs):.2f} (pairs {min(sent_pairs):.2f} to {max(sent_pairs):.2f})")
    print(f"machine load average at the end: {os.getloadavg()[0]:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
