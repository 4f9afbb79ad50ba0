#!/usr/bin/python3
"""FTP server for the plug-in tests and benchmarks (pyftpdlib on 127.0.0.1, a free port).

    ftp-test-server.py ROOT USER PASSWORD PORTFILE [RATE]

RATE (bytes a second) slows down what the server sends on data connections (a slow download).
Writes the chosen port to PORTFILE once it listens. NLST takes shell patterns ("*.txt") in its
last path part, as servers that hand NLST to ls do, and answers a pattern without matches as they
do: one data line "ls: PATTERN: No such file or directory".
"""
import fnmatch
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class PatternHandler(FTPHandler):
    def ftp_NLST(self, path):
        folder, pattern = os.path.split(path)
        if not any(c in pattern for c in "*?["):
            return super().ftp_NLST(path)
        try:
            names = sorted(n for n in self.run_as_current_user(self.fs.listdir, folder)
                           if fnmatch.fnmatchcase(n, pattern))
        except OSError as err:
            self.respond("550 %s." % err.strerror)
            return None
        if names:
            data = "\r\n".join(names) + "\r\n"
        else:
            data = "ls: %s: No such file or directory\r\n" % pattern
        self.push_dtp_data(data.encode("utf8"), cmd="NLST")
        return path


class SmoothDTPHandler(ThrottledDTPHandler):
    """Sends in small pieces, each followed by the pause its size takes at write_limit: a steady
    trickle (pyftpdlib's own throttle sends a second's worth at once, then sleeps)."""
    ac_out_buffer_size = 8192
    auto_sized_buffers = False

    def _throttle_bandwidth(self, len_chunk, max_speed):
        if len_chunk <= 0:
            return

        def unsleep():
            self.add_channel(events=self.ioloop.READ if self.receive else self.ioloop.WRITE)

        self.del_channel()
        self._cancel_throttler()
        self._throttler = self.ioloop.call_later(len_chunk / max_speed, unsleep,
                                                 _errback=self.handle_error)


def main():
    root, user, password, port_file = sys.argv[1:5]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = PatternHandler
    handler.authorizer = authorizer
    handler.banner = "hv test FTP server ready."
    if len(sys.argv) > 5 and int(sys.argv[5]) > 0:
        dtp = SmoothDTPHandler
        dtp.write_limit = int(sys.argv[5])
        handler.dtp_handler = dtp
    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 64
    port = server.socket.getsockname()[1]
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, port_file)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.WARNING)
    main()
