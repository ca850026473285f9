#!/usr/bin/env python3
"""Stand-in FTP, gopher (with CSO) and NNTP servers for the tests.

Each listens on 127.0.0.1 on a free port written to STATE/<name>.port and
logs every command line it reads to STATE/<name>.log as "<connection> <line>".
They misbehave on cue: FTP by the path or user asked for, news by the group.
The files the FTP server offers are made under STATE/ftp-root at start.
"""
import argparse
import os
import socket
import socketserver
import threading

from peerstate import make_tree, write_port

STATE = None
LOCK = threading.Lock()
COUNTERS = {}


def log(name, conn, line):
    with LOCK:
        with open(os.path.join(STATE, name + ".log"), "a", encoding="latin-1") as f:
            f.write("%d %s\n" % (conn, line))


def next_conn(name):
    with LOCK:
        COUNTERS[name] = COUNTERS.get(name, 0) + 1
        return COUNTERS[name]


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def read_line(f):
    line = f.readline()
    if not line:
        return None
    return line.decode("latin-1").rstrip("\r\n")


# ---- FTP --------------------------------------------------------------------------

def ftp_root():
    return os.path.join(STATE, "ftp-root")


def make_ftp_files():
    root = ftp_root()
    os.makedirs(os.path.join(root, "pub", "sub dir"), exist_ok=True)
    make_tree(root, {
        "pub/Alpha.htm": b"<TITLE>Alpha Page</TITLE><H1>Alpha</H1><P>From the FTP server.\n",
        "pub/beta.bin": bytes(range(256)) * 8 + b"\xff\xff end",
        "pub/Gamma.txt": b"plain words\r\n",
        "pub/delta.htm": b"<TITLE>Delta Page</TITLE><P>delta\n",
        "pub/fail426.htm": b"<TITLE>Cut Page</TITLE><P>cut short\n",
        "top.htm": b"<TITLE>Top Page</TITLE><P>top\n",
    })


class FtpHandler(socketserver.StreamRequestHandler):
    def reply(self, text):
        self.wfile.write(text.encode("latin-1") + b"\r\n")
        self.wfile.flush()

    def handle(self):
        conn = next_conn("ftp")
        self.pasv = None
        self.user = ""
        self.wfile.write(b"220-Stand-in FTP server\r\n220-second line\r\n220 ready\r\n")
        self.wfile.flush()
        while True:
            line = read_line(self.rfile)
            if line is None:
                return
            log("ftp", conn, line)
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if not self.command(verb, arg):
                return

    def open_pasv(self):
        if self.pasv:
            self.pasv.close()
        self.pasv = socket.socket()
        self.pasv.bind(("127.0.0.1", 0))
        self.pasv.listen(1)
        self.pasv.settimeout(10)
        port = self.pasv.getsockname()[1]
        # An address that is not the server's: data must go to the control peer.
        self.reply("227 Entering Passive Mode (10,0,0,1,%d,%d)" % (port >> 8, port & 255))

    def data(self):
        try:
            conn, _ = self.pasv.accept()
        except OSError:
            return None
        return conn

    def path(self, arg):
        p = os.path.normpath("/" + arg).lstrip("/")
        return os.path.join(ftp_root(), p)

    def command(self, verb, arg):
        if verb == "USER":
            self.user = arg
            if arg == "direct":
                self.reply("230 in without a password")
            else:
                self.reply("331 password please")
        elif verb == "PASS":
            if self.user == "refused":
                self.reply("530 no")
            else:
                self.reply("230 logged in")
        elif verb == "PASV":
            self.open_pasv()
        elif verb == "TYPE":
            self.reply("200 type " + arg)
        elif verb == "RETR":
            name = os.path.basename(arg)
            if name == "close-mid.htm":
                self.wfile.write(b"15")
                self.wfile.flush()
                return False
            if name == "bye421.htm":
                self.reply("421 going away")
                return False
            target = self.path(arg)
            if not os.path.isfile(target):
                self.reply("550 not a plain file")
                return True
            with open(target, "rb") as f:
                body = f.read()
            self.reply("150 Opening BINARY mode data connection for %s (%d bytes)" % (name, len(body)))
            conn = self.data()
            if conn:
                conn.sendall(body)
                conn.close()
            if name == "fail426.htm":
                self.reply("426 Connection closed; transfer aborted")
            else:
                self.reply("226 Transfer complete")
        elif verb == "CWD":
            if os.path.isdir(self.path(arg)):
                self.cwd = self.path(arg)
                self.reply("250 directory changed")
            else:
                self.reply("550 no such directory")
        elif verb == "NLST":
            names = sorted(os.listdir(self.cwd))
            self.reply("150 Here comes the directory listing")
            conn = self.data()
            if conn:
                conn.sendall(("\r\n".join(names) + "\r\n").encode("latin-1"))
                conn.close()
            self.reply("226 Directory send OK")
        elif verb == "QUIT":
            self.reply("221 bye")
            return False
        else:
            self.reply("502 not implemented")
        return True


# ---- Gopher and CSO -------------------------------------------------------------

def gopher_menu(port):
    h = "127.0.0.1\t%d" % port
    return "\r\n".join([
        "hGopher page\th/page.htm\t" + h,
        "0About the server\t/about.txt\t" + h,
        "1Sub menu\t/sub\t" + h,
        "0With a blank\t/with blank.txt\t" + h,
        "0Nowhere\t\terror.host\t1",
        "0Bad host\t/x\tev\"il host\t70",
        "0Mail port\t/x\t127.0.0.1\t25",
        "7Search\t/search\t" + h,
        "2Phone book\t\t" + h,
        "iinformation only",
        ".",
    ]) + "\r\n"


class GopherHandler(socketserver.StreamRequestHandler):
    def handle(self):
        conn = next_conn("gopher")
        line = read_line(self.rfile)
        if line is None:
            return
        log("gopher", conn, line)
        port = self.server.server_address[1]
        if line.startswith("query "):
            self.wfile.write(b"102:2:There were 2 matches to your request.\r\n"
                             b"-200:1:name: Jane Doe\r\n-200:1:phone: 555 0100\r\n"
                             b"-200:2:name: John Roe\r\n-2\r\n-200\r\n200:Ok.\r\n")
        elif line in ("", "/", "/sub"):
            self.wfile.write(gopher_menu(port).encode("latin-1"))
        elif line.startswith("/search\t"):
            words = line.split("\t", 1)[1]
            self.wfile.write(("0Found: %s\t/about.txt\t127.0.0.1\t%d\r\n.\r\n" % (words, port))
                             .encode("latin-1"))
        elif line == "h/page.htm":
            self.wfile.write(b"<TITLE>Gopher Page</TITLE><H1>Gopher</H1><P>A page by gopher.\n")
        elif line == "/about.txt":
            self.wfile.write(b"About this server.\r\n")
        else:
            self.wfile.write(b"3Not found\t\terror.host\t1\r\n.\r\n")


# ---- NNTP -------------------------------------------------------------------------

GROUPS = {"test.group": (1, 30), "big.group": (100, 500), "empty.group": (0, 0)}


def article_id(n):
    return "<%d@test>" % n


def article(n):
    subject = "Subject: " if n == 3 else "Subject: Subject %d" % n
    return "\r\n".join([
        "From: Name %d <n%d@test>" % (n, n),
        "Date:",
        subject,
        "Newsgroups: test.group,other.group",
        "References: <1@test> <2@test>",
        "Message-ID: " + article_id(n),
        "",
        "Body of article %d, see <%d@test>." % (n, n + 1),
        "..",
        "..dotted",
        "\xffbyte 255 line",
        ".",
    ]) + "\r\n"


class NewsHandler(socketserver.StreamRequestHandler):
    def send(self, text):
        self.wfile.write(text.encode("latin-1"))
        self.wfile.flush()

    def handle(self):
        conn = next_conn("news")
        self.group = None
        self.send("200 stand-in news server ready\r\n")
        while True:
            line = read_line(self.rfile)
            if line is None:
                return
            log("news", conn, line)
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb == "GROUP":
                if arg not in GROUPS:
                    self.send("411 no such group\r\n")
                    continue
                first, last = GROUPS[arg]
                count = last - first + 1 if last else 0
                self.group = arg
                self.send("211 %d %d %d %s\r\n" % (count, first, last, arg))
            elif verb == "LIST":
                self.send("215 descriptions follow\r\n"
                          "test.group\tThe test group\r\nbig.group\t?\r\n.\r\n")
            elif verb == "XHDR":
                field, _, rng = arg.partition(" ")
                a, _, b = rng.partition("-")
                first, last = GROUPS.get(self.group, (0, 0))
                lo, hi = max(int(a), first), min(int(b), last)
                out = ["221 %s fields follow" % field]
                for n in range(lo, hi + 1):
                    if field.lower() == "message-id":
                        out.append("%d %s" % (n, article_id(n)))
                    elif field.lower() == "subject":
                        out.append("%d %s" % (n, "" if n == 3 else "Subject %d" % n))
                    else:
                        out.append("%d Name %d <n%d@test>" % (n, n, n))
                self.send("\r\n".join(out) + "\r\n.\r\n")
            elif verb == "ARTICLE":
                n = arg.strip("<>").split("@")[0]
                if arg.startswith("<") and arg.endswith(">") and n.isdigit():
                    self.send("220 %s %s article\r\n" % (n, arg) + article(int(n)))
                else:
                    self.send("430 no such article\r\n")
            elif verb == "QUIT":
                self.send("205 bye\r\n")
                return
            else:
                self.send("500 what?\r\n")


def main():
    global STATE
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    args = parser.parse_args()
    STATE = args.state
    os.makedirs(STATE, exist_ok=True)
    make_ftp_files()
    servers = [("ftp", FtpHandler), ("gopher", GopherHandler), ("news", NewsHandler)]
    running = []
    for name, handler in servers:
        server = Server(("127.0.0.1", 0), handler)
        open(os.path.join(STATE, name + ".log"), "w").close()
        threading.Thread(target=server.serve_forever, daemon=True).start()
        running.append((name, server))
    # Ports last: a test that finds them finds the servers listening.
    for name, server in running:
        write_port(STATE, name, server.server_address[1])
    with open(os.path.join(STATE, "port"), "w") as f:
        f.write("ready")
    threading.Event().wait()


if __name__ == "__main__":
    main()
