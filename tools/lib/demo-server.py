#!/usr/bin/env python3
"""Serves one folder of the demo game over HTTP on 127.0.0.1, on a port the
system picks, and writes the server's address ("http://127.0.0.1:PORT/") into
a file once it listens, so that the game knows where to fetch from. Runs until
it is stopped, then removes the file; requests are not logged.

Usage: demo-server.py FOLDER ADDRESS_FILE"""
import functools
import http.server
import os
import signal
import sys


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, address_file = sys.argv[1], sys.argv[2]
    handler = functools.partial(QuietHandler, directory=folder)
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        # Written whole under another name first: a reader never sees half an address.
        partial = address_file + ".part"
        with open(partial, "w") as out:
            out.write("http://127.0.0.1:%d/\n" % server.server_address[1])
        os.replace(partial, address_file)
        # Stopped, it takes its address away: the game then reads the bundle.
        signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(0))
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
        finally:
            os.remove(address_file)


if __name__ == "__main__":
    main()
