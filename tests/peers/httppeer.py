#!/usr/bin/env python3
"""A small HTTP/1.0 server that misbehaves on cue, for the loading tests.

Command line:
  httppeer.py --port-file FILE --log DIR [--port N] [--root DIR]

It listens on 127.0.0.1, on port N or (by default, N = 0) a port of its own
choosing, and writes that port number to FILE once it accepts connections
(written whole: a reader never sees part of it).  The exact bytes of every
request (header and body) go to DIR/NNNNNN-cCCCC.req: the request's number
and its connection's number, both counted from 1.  A request is logged
before it is answered.  SIGTERM or SIGINT ends it.  The files of the
/file/, /gate/, /steps/ and /slow?file= cues come from the --root directory
(default: tests/fixtures beside this script's directory).

Standard library only.  tests/peers/httppeer-fixture.sh starts and stops it.

The answer is chosen by the request path (a whole URL in the request line,
as a proxy receives it, counts by its path; "?..." is the query):

  /ok/NAME             200 text/html page naming the path
  /status/CODE         that status, text/html "server page CODE"
  /type/MAIN/SUB/NAME  200 with Content-Type MAIN/SUB (a few text bytes;
                       &size=N: N bytes of a pattern that repeats only
                       every 64,256)
  /http09/NAME         no status line or header: the body alone, a GIF for
                       a NAME ending in .gif, else a line of text
  /cut/header          part of a header, then the connection closes
  /cut/body            Content-Length 1000, 100 bytes, then it closes
  /slow?n=N&ms=MS&size=S
                       S bytes (default 3000) in N pieces (default 3),
                       MS milliseconds apart (default 200), no length;
                       with &file=NAME that file's bytes instead
  /file/NAME           200 with the root's file NAME (a path below the root
                       may name a sub-directory) and its length, the type by
                       suffix (.htm/.html, .txt, .gif, .jpg, .xbm, .au, .aiff, else
                       octet-stream)
  /gate/NAME?at=B&key=K
                       the file's first B bytes (no length), then nothing
                       until /release?key=K is asked (at most 30 s), then
                       the rest; a release is used up by the gate it opens
  /release?key=K       opens gate K (before or after it is reached);
                       200 text/plain "released"
  /steps/NAME?key=K    the file in parts cut before each "<!--wait-->" in
                       it (no length): each part after the first is sent
                       once /release?key=K is asked again (at most 30 s
                       each), so a page stalls where its file says
  /loop/NAME           301 to itself
  /bounce/a, /bounce/b 302 to each other
  /nowhere             302 without Location, with a page
  /move?to=URL         301 to URL (as given, unescaped); relative URLs stay so
  /auth                401, WWW-Authenticate: Basic realm="peer"
  /pay                 402, WWW-Authenticate: Payment realm="peer"
  /virelo/NAME         402 with the challenge "Virelo: Amount=0.25;
                       Currency=EUR" until the request carries a Virelo
                       header id="ID"; then 200 with the title "Paid by ID"
                       when it also carries "Extension: Payment/Virelo",
                       else "Paid without extension"
  /keep/NAME           200 with Content-Length; "Connection: Keep-Alive" is
                       answered in kind and the connection then takes
                       further requests
  /keep-empty          the same with an empty body (Content-Length: 0)
  /keep-drop/NAME      like /keep/, but the connection closes 200 ms later
  /hold?ms=MS          200 with Content-Length and no keep-alive, the
                       connection held open MS ms (default 3000) after it
  /big-header          a header of 70 KB
  /nul/status          a status line with a NUL byte after its code
  /nul/field           a header line with a NUL byte, more lines after it
  /long-move?n=N       301 to /ok/ followed by N letters x
  /to-file             302 to file:///c:/x
  /dated?lm=TEXT       200 with Last-Modified TEXT; &size=N makes the body N
                       bytes, &empty=1 an empty body with Content-Length 0,
                       &cut=1 announces 900 bytes more than it sends
  /endless?unit=TEXT   200 text/html without a length: the title "Endless"
                       and then TEXT (default "<p>x") over and over until the
                       client closes the connection (at most 4 GB)
  /deep-table?n=N      200 text/html with its length: the title "Deep
                       tables", then N (default 1000) tables each in a form
                       in a cell of the one around it, the innermost cell
                       holding the text "innermost"
  /peak?reset=1        200 text/plain "peak=N": the most /slow answers
                       sent at one time since the last reset (reset=1
                       starts the count again from those running now)
  /stats               200 text/plain "open=N": connections open now,
                       this one included
  anything else        404

Every answer but /keep* closes the connection.  A HEAD request gets the
header of the GET answer without its body.  A request body is read by its
Content-Length; the bytes a client sends after it within 50 ms (a CR LF)
are logged with the request.
"""

import argparse
import os
import signal
import socket
import socketserver
import sys
import threading
import time
import urllib.parse

GIF = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
       b"!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00"
       b"\x00\x02\x02D\x01\x00;")
MAX_HEADER = 256 * 1024

lock = threading.Lock()
counters = {"request": 0, "connection": 0, "open": 0, "slow": 0, "peak": 0}
log_dir = "."
root_dir = "."
gates = {}
GATE_WAIT = 30.0


def next_count(name, step=1):
    with lock:
        counters[name] += step
        return counters[name]


def log_request(connection, data):
    number = next_count("request")
    name = "%06d-c%04d.req" % (number, connection)
    temporary = os.path.join(log_dir, "." + name + ".tmp")
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, os.path.join(log_dir, name))


def page(path):
    return ("<title>%s</title>\n<p>This is %s.\n" % (path, path)).encode()


def gate(key):
    with lock:
        return gates.setdefault(key, threading.Event())


# Until gate K is opened (at most GATE_WAIT); a key opens its gate once.
def pass_gate(key):
    gate(key).wait(GATE_WAIT)
    with lock:
        gates.pop(key, None)


# The bytes and type of a file of the root; None for a missing file or a
# name that would leave the root.
def root_file(name):
    parts = name.split("/") if name else []
    if not parts or any(not p or p.startswith(".") for p in parts):
        return None
    try:
        with open(os.path.join(root_dir, *parts), "rb") as f:
            data = f.read()
    except OSError:
        return None
    suffix = os.path.splitext(name)[1].lower()
    kind = {".htm": "text/html", ".html": "text/html", ".txt": "text/plain",
            ".gif": "image/gif", ".jpg": "image/jpeg",
            ".xbm": "image/x-xbitmap", ".au": "audio/basic",
            ".aiff": "audio/x-aiff"}.get(suffix, "application/octet-stream")
    return data, kind


def header(status, reason, fields):
    lines = ["HTTP/1.0 %d %s" % (status, reason)]
    lines += ["%s: %s" % field for field in fields]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.number = next_count("connection")
        next_count("open")
        self.pending = b""

    def finish(self):
        next_count("open", -1)

    def handle(self):
        sock = self.request
        try:
            while self.serve_one(sock):
                pass
        except (OSError, ValueError):
            pass

    # Reads one request; None when the client closed first.
    def read_request(self, sock):
        data = self.pending
        while b"\r\n\r\n" not in data and b"\n\n" not in data:
            if len(data) > MAX_HEADER:
                return None
            chunk = sock.recv(65536)
            if not chunk:
                return None
            data += chunk
        end = data.find(b"\r\n\r\n")
        end = end + 4 if end >= 0 else data.find(b"\n\n") + 2
        head, rest = data[:end], data[end:]
        length = 0
        for line in head.split(b"\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                try:
                    length = int(value.strip())
                except ValueError:
                    length = 0
        while len(rest) < length:
            chunk = sock.recv(65536)
            if not chunk:
                break
            rest += chunk
        body, self.pending = rest[:length], rest[length:]
        if length > 0:
            # The line end a client sends after the body belongs to the request.
            sock.settimeout(0.05)
            try:
                while len(self.pending) < 2:
                    chunk = sock.recv(65536)
                    if not chunk:
                        break
                    self.pending += chunk
            except socket.timeout:
                pass
            sock.settimeout(None)
            if self.pending.startswith(b"\r\n"):
                body, self.pending = body + b"\r\n", self.pending[2:]
        return head + body

    def serve_one(self, sock):
        raw = self.read_request(sock)
        if raw is None:
            return False
        log_request(self.number, raw)
        line = raw.split(b"\n", 1)[0].decode("latin-1").strip()
        words = line.split()
        method = words[0] if words else ""
        target = words[1] if len(words) > 1 else "/"
        parts = urllib.parse.urlsplit(target)
        path = parts.path or "/"
        query = urllib.parse.parse_qs(parts.query)
        wants_keep = b"connection: keep-alive" in raw.lower()

        def arg(name, default):
            values = query.get(name)
            return values[0] if values else default

        def send(status, reason, fields, body=b"", close=True):
            data = header(status, reason, fields)
            if method != "HEAD":
                data += body
            sock.sendall(data)
            return not close

        html = [("Content-Type", "text/html")]
        if path.startswith("/ok/"):
            return send(200, "OK", html, page(path))
        if path.startswith("/status/"):
            code = int(path.split("/")[2] or "200")
            body = b"" if code in (204, 304) else b"server page %d" % code
            return send(code, "Whatever", html, body)
        if path.startswith("/type/"):
            kind = "/".join(path.split("/")[2:4])
            size = int(arg("size", "0") or "0")
            block = bytes((i * 7 + i // 251) % 256 for i in range(64256))
            body = (block * (size // len(block) + 1))[:size] if size else b"typed body"
            return send(200, "OK", [("Content-Type", kind)], body)
        if path.startswith("/http09/"):
            sock.sendall(GIF if path.endswith(".gif")
                         else b"<title>old</title>\n<p>no header at all\n")
            return False
        if path == "/cut/header":
            sock.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/ht")
            return False
        if path == "/cut/body":
            sock.sendall(header(200, "OK", html + [("Content-Length", "1000")])
                         + b"x" * 100)
            return False
        if path == "/slow":
            pieces = max(1, int(arg("n", "3")))
            delay = int(arg("ms", "200")) / 1000.0
            size = int(arg("size", "3000"))
            kind = "text/plain"
            body = bytes(ord("a") + i % 26 for i in range(size))
            if arg("file", ""):
                found = root_file(arg("file", ""))
                if not found:
                    return send(404, "Not Found", html, b"server page 404")
                body, kind = found
                size = len(body)
            with lock:
                counters["slow"] += 1
                counters["peak"] = max(counters["peak"], counters["slow"])
            try:
                sock.sendall(header(200, "OK", [("Content-Type", kind)]))
                step = max(1, (size + pieces - 1) // pieces)
                for at in range(0, size, step):
                    time.sleep(delay)
                    sock.sendall(body[at:at + step])
            finally:
                with lock:
                    counters["slow"] -= 1
            return False
        if path.startswith(("/file/", "/gate/", "/steps/")):
            found = root_file(path.split("/", 2)[2])
            if not found:
                return send(404, "Not Found", html, b"server page 404")
            body, kind = found
            if path.startswith("/file/"):
                return send(200, "OK", [("Content-Type", kind),
                                        ("Content-Length", str(len(body)))], body)
            if path.startswith("/gate/"):
                at = max(0, min(len(body), int(arg("at", "0"))))
                parts = [body[:at], body[at:]]
            else:
                cuts = [0]
                while body.find(b"<!--wait-->", cuts[-1] + 1) > 0:
                    cuts.append(body.find(b"<!--wait-->", cuts[-1] + 1))
                parts = [body[a:b] for a, b in zip(cuts, cuts[1:] + [len(body)])]
            sock.sendall(header(200, "OK", [("Content-Type", kind)]) + parts[0])
            for part in parts[1:]:
                pass_gate(arg("key", ""))
                sock.sendall(part)
            return False
        if path == "/release":
            gate(arg("key", "")).set()
            return send(200, "OK", [("Content-Type", "text/plain")], b"released")
        if path.startswith("/loop/"):
            return send(301, "Moved", [("Location", path)], page(path))
        if path in ("/bounce/a", "/bounce/b"):
            other = "/bounce/b" if path.endswith("a") else "/bounce/a"
            return send(302, "Found", [("Location", other)], page(path))
        if path == "/nowhere":
            return send(302, "Found", html, page(path))
        if path == "/move":
            return send(301, "Moved", [("Location", arg("to", "/"))], page(path))
        if path == "/auth":
            return send(401, "Unauthorized",
                        html + [("WWW-Authenticate", 'Basic realm="peer"')],
                        b"server page 401")
        if path == "/pay":
            return send(402, "Payment Required",
                        html + [("WWW-Authenticate", 'Payment realm="peer"')],
                        b"server page 402")
        if path.startswith("/virelo/"):
            fields = {}
            for field in raw.split(b"\r\n\r\n", 1)[0].split(b"\r\n")[1:]:
                name, _, value = field.decode("latin-1").partition(":")
                fields.setdefault(name.strip().lower(), []).append(value.strip())
            paid = [v for v in fields.get("virelo", [])
                    if v.startswith('id="') and v.endswith('"') and len(v) > 5]
            if not paid:
                return send(402, "Payment Required",
                            html + [("Virelo", "Amount=0.25; Currency=EUR")],
                            b"server page 402")
            title = ("Paid by " + paid[0][4:-1]
                     if "Payment/Virelo" in fields.get("extension", [])
                     else "Paid without extension")
            return send(200, "OK", html, ("<title>%s</title>\n<h1>%s</h1>\n<p>The paid page.\n"
                                          % (title, title)).encode("latin-1"))
        if (path.startswith("/keep/") or path == "/keep-empty"
                or path.startswith("/keep-drop/")):
            body = b"" if path == "/keep-empty" else page(path)
            fields = html + [("Content-Length", str(len(body)))]
            if wants_keep:
                fields.append(("Connection", "Keep-Alive"))
            send(200, "OK", fields, body, close=not wants_keep)
            if path.startswith("/keep-drop/"):
                time.sleep(0.2)
                return False
            return wants_keep
        if path == "/hold":
            body = page(path)
            send(200, "OK", html + [("Content-Length", str(len(body)))], body)
            time.sleep(int(arg("ms", "3000")) / 1000.0)
            return False
        if path == "/big-header":
            fields = html + [("X-Filler-%05d" % i, "y" * 60) for i in range(1100)]
            return send(200, "OK", fields, page(path))
        if path in ("/nul/status", "/nul/field"):
            if path == "/nul/status":
                data = (b"HTTP/1.0 200 OK, with a NUL\0 in it\r\n"
                        b"Content-Type: text/html\r\n\r\n")
            else:
                data = (b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
                        b"X-Bad: a\0b\r\nX-After: c\r\n\r\n")
            if method != "HEAD":
                data += page(path)
            sock.sendall(data)
            return False
        if path == "/long-move":
            to = "/ok/" + "x" * int(arg("n", "2000"))
            return send(301, "Moved", [("Location", to)], page(path))
        if path == "/to-file":
            return send(302, "Found", [("Location", "file:///c:/x")], page(path))
        if path == "/dated":
            body = page(path)
            size = int(arg("size", "0") or "0")
            if size:
                body = (body * (size // len(body) + 1))[:size]
            fields = html + [("Last-Modified", arg("lm", ""))]
            if arg("empty", ""):
                return send(200, "OK", fields + [("Content-Length", "0")])
            if arg("cut", ""):
                sock.sendall(header(200, "OK", fields + [("Content-Length", str(len(body) + 900))])
                             + body)
                return False
            return send(200, "OK", fields, body)
        if path == "/endless":
            unit = arg("unit", "<p>x").encode("latin-1") or b"x"
            piece = unit * max(1, 65536 // len(unit))
            sent = 0
            try:
                sock.sendall(header(200, "OK", html)
                             + b"<title>Endless</title>\n<h1>Endless page</h1>\n")
                while method != "HEAD" and sent < (4 << 30):
                    sock.sendall(piece)
                    sent += len(piece)
            except OSError:
                pass  # the client stopped reading: that is the end
            return False
        if path == "/deep-table":
            depth = max(1, int(arg("n", "1000")))
            body = (b"<title>Deep tables</title>\n<p>Deep tables\n"
                    + b"<table border><tr><td><form>" * depth + b"innermost"
                    + b"</form></td></tr></table>" * depth + b"\n<p>After the tables\n")
            return send(200, "OK", html + [("Content-Length", str(len(body)))], body)
        if path == "/peak":
            with lock:
                body = b"peak=%d" % counters["peak"]
                if arg("reset", ""):
                    counters["peak"] = counters["slow"]
            return send(200, "OK", [("Content-Type", "text/plain")], body)
        if path == "/stats":
            with lock:
                body = b"open=%d" % counters["open"]
            return send(200, "OK", [("Content-Type", "text/plain")], body)
        return send(404, "Not Found", html, b"server page 404")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def main():
    global log_dir, root_dir
    parser = argparse.ArgumentParser(description="HTTP peer that misbehaves on cue")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--root", default=os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures"))
    options = parser.parse_args()
    log_dir = options.log
    root_dir = options.root
    os.makedirs(log_dir, exist_ok=True)

    server = Server(("127.0.0.1", options.port), Handler)

    def stop(signum, frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    temporary = options.port_file + ".tmp"
    with open(temporary, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(temporary, options.port_file)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
