#!/usr/bin/python3
"""Debian's pyftpdlib as a real FTP server beside our stand-ins: read-only,
anonymous and one named user, over a small tree made here.
  pyftpd.py --state DIR    serves DIR/pyftpd-root; its port goes into
                           DIR/pyftpd.port once it listens, the commands it
                           took into DIR/pyftpd.log
"""
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

from peerstate import state_and_root, write_port

# Names that a listing must sort ignoring case, and a file of every byte.
FILES = {
    "docs/Zebra.txt": b"zebra lines\r\n",
    "docs/apple.htm": b"<title>Apple Page</title><h1>Apple</h1><p>From a real server.\n",
    "docs/Mango.htm": b"<title>Mango Page</title><h1>Mango</h1>\n",
    "docs/bytes.bin": bytes(range(256)) * 64,
}
USER, PASSWORD = "reader", "pw-not-shown"


def main():
    state, root = state_and_root("pyftpd-root", FILES)
    logging.basicConfig(filename=os.path.join(state, "pyftpd.log"), level=logging.DEBUG)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root)
    authorizer.add_user(USER, PASSWORD, root, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), handler)
    write_port(state, "pyftpd", server.socket.getsockname()[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
