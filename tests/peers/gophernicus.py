#!/usr/bin/python3
"""Debian's gophernicus as a real gopher server beside our stand-ins.  It is
an inetd server: each connection here gets one gophernicus with the socket
as its input and output, serving a small tree made here.
  gophernicus.py --state DIR   serves DIR/gopher-root; its port goes into
                               DIR/gophernicus.port once it listens
"""
import socket
import subprocess
import threading

from peerstate import state_and_root, write_port

FILES = {
    "page.html": b"<title>Gophernicus Page</title><h1>From gophernicus</h1>\n",
    "docs/Readme.txt": b"Plain text from gophernicus.\n",
}


def main():
    state, root = state_and_root("gopher-root", FILES)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    port = listener.getsockname()[1]
    # -nr: the tests run as root; no syslog, shared memory, scripts or
    # personal spaces, and no dates (the menu stays the same).
    command = ["/usr/sbin/gophernicus", "-h", "127.0.0.1", "-p", str(port), "-r", root,
               "-nv", "-nf", "-nu", "-nr", "-nm", "-ns", "-nx", "-nd"]
    write_port(state, "gophernicus", port)

    def serve(connection):
        with connection:
            subprocess.run(command, stdin=connection, stdout=connection,
                           stderr=subprocess.DEVNULL, timeout=30)

    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    main()
