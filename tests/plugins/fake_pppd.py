#!/usr/bin/python3
"""Stands in for pppd in the dial-up plug-in's tests.

Takes "call ENTRY updetach linkname NAME" as pppd does. $HV_FAKE_PPP_DIR holds peers/ENTRY and
receives ppp-NAME.pid. A missing entry ends with pppd's option error (2), an entry whose file says
"busy" with the connect-script failure (8); otherwise a daemon keeps the link "up" until SIGTERM,
and the first process ends with 0 once the pid file is written (what updetach does).
"""
import os
import signal
import sys
import time


def main():
    args = sys.argv[1:]
    entry = args[args.index("call") + 1]
    link = args[args.index("linkname") + 1]
    base = os.environ["HV_FAKE_PPP_DIR"]
    peer = os.path.join(base, "peers", entry)
    if not os.path.exists(peer):
        sys.stderr.write("pppd: unable to open options file %s\n" % peer)
        sys.exit(2)
    with open(peer) as f:
        if "busy" in f.read():
            time.sleep(0.2)
            sys.exit(8)
    pidfile = os.path.join(base, "ppp-%s.pid" % link)
    if os.fork() == 0:
        os.setsid()

        def stop(signum, frame):
            try:
                os.unlink(pidfile)
            finally:
                os._exit(0)

        signal.signal(signal.SIGTERM, stop)
        tmp = pidfile + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\nppp0\n" % os.getpid())
        os.rename(tmp, pidfile)
        while True:
            time.sleep(60)
    while not os.path.exists(pidfile):
        time.sleep(0.01)
    sys.exit(0)


if __name__ == "__main__":
    main()
