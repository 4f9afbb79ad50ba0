#!/usr/bin/python3
"""A small Hayes modem for the serial plug-in's tests and benchmark.

fake_modem.py LINE [--busy NUMBER]... [--silent NUMBER]... [--banner TEXT] [--cwd DIR] [--repeat]
              [--ready FILE] [-- CMD ARG...]

Opens LINE (one end of a pseudo-terminal pair), answers AT commands with OK, and ATDT<number>
with BUSY for a --busy number, nothing for a --silent one, else CONNECT 115200. Once connected it
runs CMD (lrzsz's sz or rz) on the line, or, without CMD, sends the banner and echoes what it
receives. It ends when the other side closes the line. With --ready it creates FILE once it listens
on the line, so that a test does not dial a modem that is still starting.
"""
import os
import subprocess
import sys
import termios
import tty


def main():
    args = sys.argv[1:]
    cmd = []
    if "--" in args:
        i = args.index("--")
        cmd = args[i + 1:]
        args = args[:i]
    line = args[0]
    busy, silent, banner, cwd, repeat, ready = set(), set(), "", None, False, None
    i = 1
    while i < len(args):
        if args[i] == "--repeat":  # runs CMD again each time it ends, until the line closes
            repeat = True
            i += 1
            continue
        if args[i] == "--busy":
            busy.add(args[i + 1])
        elif args[i] == "--silent":
            silent.add(args[i + 1])
        elif args[i] == "--banner":
            banner = args[i + 1]
        elif args[i] == "--cwd":
            cwd = args[i + 1]
        elif args[i] == "--ready":
            ready = args[i + 1]
        i += 2
    fd = os.open(line, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd, termios.TCSANOW)  # keeps what already came in
    attrs = termios.tcgetattr(fd)
    attrs[0] &= ~(termios.IXON | termios.IXOFF)
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    if ready:
        open(ready, "w").close()
    buf = b""
    while True:
        try:
            data = os.read(fd, 4096)
        except OSError:
            return
        if not data:
            return
        buf += data
        while b"\r" in buf:
            command, buf = buf.split(b"\r", 1)
            command = command.strip().decode("latin-1").upper()
            if not command.startswith("AT"):
                continue
            if command.startswith("ATDT") or command.startswith("ATD"):
                number = command[4:] if command.startswith("ATDT") else command[3:]
                if number in busy:
                    os.write(fd, b"\r\nBUSY\r\n")
                elif number in silent:
                    pass
                else:
                    os.write(fd, b"\r\nCONNECT 115200\r\n")
                    if cmd:
                        while True:
                            subprocess.run(cmd, stdin=fd, stdout=fd, stderr=subprocess.DEVNULL, cwd=cwd)
                            if not repeat:
                                break
                    else:
                        if banner:
                            os.write(fd, banner.encode("latin-1"))
                        echo(fd)
                        return
            else:
                os.write(fd, b"\r\nOK\r\n")


def echo(fd):
    while True:
        try:
            data = os.read(fd, 4096)
        except OSError:
            return
        if not data:
            return
        os.write(fd, data)


if __name__ == "__main__":
    main()
