#!/usr/bin/env python3
"""A small SMTP server for the tests that records every session.

Each session's client bytes, exactly as received, go to LOG/NNNN.smtp.part
as they come, and the file becomes LOG/NNNN.smtp once the client has gone
(so a file of that name is whole).  Replies come as several lines where SMTP
allows it (greeting, HELO), so a client must read multi-line replies.

What it answers is chosen by the words in the recipients' local parts:
  refuse-data   DATA is answered 554
  refuse-dot    the final "." is answered 550
  unknown       RCPT TO is answered 550
  slow          the final "." is answered after a second
"""
import argparse
import os
import socket
import socketserver
import threading
import time

counter = 0
counter_lock = threading.Lock()


class Session(socketserver.BaseRequestHandler):
    def setup(self):
        global counter
        self.pending = bytearray()
        self.request.settimeout(30)
        with counter_lock:
            counter += 1
            number = counter
        self.path = os.path.join(self.server.log, "%04d.smtp" % number)
        self.file = open(self.path + ".part", "wb")

    def line(self):
        while b"\n" not in self.pending:
            data = self.request.recv(65536)
            if not data:
                return None
            self.file.write(data)
            self.file.flush()
            self.pending += data
        at = self.pending.index(b"\n") + 1
        text = bytes(self.pending[:at])
        del self.pending[:at]
        return text

    @staticmethod
    def asked(recipients, word):
        return any(word in r.split(b"@")[0] for r in recipients)

    def say(self, text):
        self.request.sendall(text.encode("ascii"))

    def handle(self):
        try:
            self.talk()
        except (OSError, socket.timeout):
            pass
        finally:
            self.save()

    def talk(self):
        self.say("220-smtppeer on 127.0.0.1\r\n220-for the tests only\r\n220 ready\r\n")
        recipients = []
        while True:
            line = self.line()
            if line is None:
                return
            verb = line.strip().upper()
            if verb.startswith(b"HELO") or verb.startswith(b"EHLO"):
                self.say("250-smtppeer\r\n250 pleased to meet you\r\n")
            elif verb.startswith(b"MAIL FROM:"):
                self.say("250 sender ok\r\n")
            elif verb.startswith(b"RCPT TO:"):
                address = line.strip()[8:].strip(b"<> ").lower()
                if b"unknown" in address.split(b"@")[0]:
                    self.say("550 no such user\r\n")
                else:
                    recipients.append(address)
                    self.say("250 recipient ok\r\n")
            elif verb == b"DATA":
                if self.asked(recipients, b"refuse-data"):
                    self.say("554 no data today\r\n")
                    continue
                self.say("354 end with a dot\r\n")
                while True:
                    line = self.line()
                    if line is None:
                        return
                    if line in (b".\r\n", b".\n"):
                        break
                if self.asked(recipients, b"slow"):
                    time.sleep(1)
                if self.asked(recipients, b"refuse-dot"):
                    self.say("550 mail refused\r\n")
                else:
                    self.say("250 mail taken\r\n")
            elif verb == b"QUIT":
                self.say("221 bye\r\n")
                return
            elif verb == b"RSET" or verb == b"NOOP":
                self.say("250 ok\r\n")
            else:
                self.say("500 what\r\n")

    def save(self):
        self.file.close()
        os.rename(self.path + ".part", self.path)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    os.makedirs(args.log, exist_ok=True)
    server = Server(("127.0.0.1", 0), Session)
    server.log = args.log
    port = server.server_address[1]
    with open(args.port_file + ".part", "w") as f:
        f.write("%d\n" % port)
    os.rename(args.port_file + ".part", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
