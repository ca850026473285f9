#!/usr/bin/env python3
"""The FTP and NNTP servers of the protocol benchmark, on 127.0.0.1:

  netproto_peers.py STATE

FTP (anonymous, passive data connections only) offers directories /dN of
N file names; NNTP groups bench.N of articles 1 to N (N up to 1,000,000).
Both speak what evantor and lynx ask of them (NLST and LIST, XHDR, XOVER
and HEAD).  The ports go to STATE/ftp.port and STATE/news.port, each
command line to STATE/<name>.log.
"""
import argparse
import os
import socket
import socketserver
import threading

STATE = None
LOCK = threading.Lock()
MOST = 1000000


def sized(text, prefix):
    """N of a directory "/dN" or a group "bench.N", else 0."""
    if not text.startswith(prefix) or not text[len(prefix):].isdigit():
        return 0
    n = int(text[len(prefix):])
    return n if n <= MOST else 0


def log(name, line):
    with LOCK:
        with open(os.path.join(STATE, name + ".log"), "a", encoding="latin-1") as f:
            f.write(line + "\n")


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def read_line(f):
    line = f.readline()
    if not line:
        return None
    return line.decode("latin-1").rstrip("\r\n")


def names(count):
    return ["file-%06d" % n for n in range(1, count + 1)]


class FtpHandler(socketserver.StreamRequestHandler):
    def reply(self, text):
        self.wfile.write(text.encode("latin-1") + b"\r\n")
        self.wfile.flush()

    def open_passive(self, extended):
        if self.pasv:
            self.pasv.close()
        self.pasv = socket.socket()
        self.pasv.bind(("127.0.0.1", 0))
        self.pasv.listen(1)
        self.pasv.settimeout(30)
        port = self.pasv.getsockname()[1]
        if extended:
            self.reply("229 Entering Extended Passive Mode (|||%d|)" % port)
        else:
            self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))

    def send_data(self, data):
        if not self.pasv:
            self.reply("425 use PASV first")
            return
        self.reply("150 Here comes the directory listing")
        try:
            conn, _ = self.pasv.accept()
            conn.sendall(data)
            conn.close()
        except OSError:
            pass
        self.pasv.close()
        self.pasv = None
        self.reply("226 Directory send OK")

    def handle(self):
        self.pasv = None
        self.cwd = "/"
        self.reply("220 bench FTP server")
        while True:
            line = read_line(self.rfile)
            if line is None:
                return
            log("ftp", line)
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb == "USER":
                self.reply("331 password please")
            elif verb == "PASS":
                self.reply("230 logged in")
            elif verb == "SYST":
                self.reply("215 UNIX Type: L8")
            elif verb == "PWD":
                self.reply('257 "%s"' % self.cwd)
            elif verb in ("TYPE", "MODE", "STRU", "NOOP"):
                self.reply("200 ok")
            elif verb == "PASV":
                self.open_passive(False)
            elif verb == "EPSV":
                self.open_passive(True)
            elif verb == "CWD":
                path = arg if arg.startswith("/") else os.path.join(self.cwd, arg)
                path = os.path.normpath(path)
                if path == "/" or sized(path, "/d"):
                    self.cwd = path
                    self.reply("250 directory changed")
                else:
                    self.reply("550 no such directory")
            elif verb == "NLST":
                listed = names(sized(self.cwd, "/d")) if self.cwd != "/" else ["d10"]
                self.send_data(("\r\n".join(listed) + "\r\n").encode("latin-1"))
            elif verb == "LIST":
                if self.cwd != "/":
                    rows = ["-rw-r--r--   1 ftp      ftp            10 Jan 01  2020 " + n
                            for n in names(sized(self.cwd, "/d"))]
                else:
                    rows = ["drwxr-xr-x   2 ftp      ftp          4096 Jan 01  2020 d10"]
                self.send_data(("\r\n".join(rows) + "\r\n").encode("latin-1"))
            elif verb in ("RETR", "SIZE", "MDTM"):
                self.reply("550 not a plain file")
            elif verb == "QUIT":
                self.reply("221 bye")
                return
            else:
                self.reply("502 not implemented")


def header(n, field):
    field = field.lower()
    if field == "message-id":
        return "<%d@bench>" % n
    if field == "subject":
        return "Article number %d" % n
    if field == "from":
        return "Poster %d <p%d@bench>" % (n, n)
    if field == "date":
        return "Wed, 01 Jan 2020 00:00:00 GMT"
    return ""


def span(arg, count):
    first, _, last = arg.partition("-")
    try:
        lo = int(first) if first else 1
        hi = int(last) if last else (count if "-" in arg else lo)
    except ValueError:
        return 1, 0
    return max(lo, 1), min(hi, count)


class NewsHandler(socketserver.StreamRequestHandler):
    def send(self, lines):
        self.wfile.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))
        self.wfile.flush()

    def handle(self):
        count = 0
        self.send(["200 bench news server ready"])
        while True:
            line = read_line(self.rfile)
            if line is None:
                return
            log("news", line)
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb == "MODE":
                self.send(["200 reader"])
            elif verb == "GROUP":
                count = sized(arg, "bench.")
                if not count:
                    self.send(["411 no such group"])
                else:
                    self.send(["211 %d 1 %d %s" % (count, count, arg)])
            elif verb == "LIST":
                self.send(["215 list follows", "bench.10 10 1 y", "."])
            elif verb == "XHDR":
                field, _, rng = arg.partition(" ")
                lo, hi = span(rng, count)
                self.send(["221 %s fields follow" % field]
                          + ["%d %s" % (n, header(n, field)) for n in range(lo, hi + 1)]
                          + ["."])
            elif verb in ("XOVER", "OVER"):
                lo, hi = span(arg, count)
                self.send(["224 overview follows"]
                          + ["%d\t%s\t%s\t%s\t%s\t\t100\t3" % (
                              n, header(n, "subject"), header(n, "from"), header(n, "date"),
                              header(n, "message-id")) for n in range(lo, hi + 1)]
                          + ["."])
            elif verb == "HEAD" or verb == "ARTICLE":
                n = arg.strip("<>").split("@")[0]
                if not n.isdigit() or not 1 <= int(n) <= count:
                    self.send(["430 no such article"])
                    continue
                n = int(n)
                code = "221" if verb == "HEAD" else "220"
                lines = ["%s %d %s" % (code, n, header(n, "message-id"))]
                lines += ["%s: %s" % (f, header(n, f)) for f in
                          ("From", "Subject", "Date", "Message-ID")]
                lines.append("Newsgroups: bench.%d" % count)
                if verb == "ARTICLE":
                    lines += ["", "Body of article %d." % n]
                self.send(lines + ["."])
            elif verb == "DATE":
                self.send(["111 20200101000000"])
            elif verb == "QUIT":
                self.send(["205 bye"])
                return
            else:
                self.send(["500 what?"])


def main():
    global STATE
    p = argparse.ArgumentParser()
    p.add_argument("state")
    STATE = p.parse_args().state
    os.makedirs(STATE, exist_ok=True)
    servers = []
    for name, handler in (("ftp", FtpHandler), ("news", NewsHandler)):
        server = Server(("127.0.0.1", 0), handler)
        with open(os.path.join(STATE, name + ".port"), "w") as f:
            f.write(str(server.server_address[1]))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    threading.Event().wait()


if __name__ == "__main__":
    main()
