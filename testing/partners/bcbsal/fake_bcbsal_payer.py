#!/usr/bin/python3
"""A fake of the BCBS of Alabama real-time eligibility service on loopback, for tests.

Every connection carries one request frame, ended by FS CR. The fake checks the frame (its length
field, the fixed fields, upper case, no CR LF pair) and, for the two example parts below, compares it
byte for byte with the frame written out literally. It logs one JSON object a line:
  {"event": "frame", "hex": ..., "user": ..., "data": ..., "errors": [...], "example": name or null}
The part's data picks the answer:
  LONG       header giving 300, then 44 characters
  SHORT      header giving 100, nothing after it
  NONNUM     a header that does not start with a number
  OVER32     a header giving 999999999999 (more than 32 bits)
  HUGE       a header giving 100000000 (more than the client takes)
  EARLY      header giving 300, 10 characters, then the connection is closed
  STALL      header giving 300, then nothing more
  HEADSTALL  100 characters of the header, then nothing more
  anything else: "RESP-" and the data, with a header giving its length

usage: fake_bcbsal_payer.py --port-file F --log F
"""
import argparse
import json
import os
import socket
import socketserver
import threading
import time

FS_CR = b"\x1c\r"
MAX_FRAME = 1024 * 1024

# The frames of the worked example: user u1, parts "abc" and "".
EXAMPLES = {
    "abc": b"000000000253" + b"192" + b"0" + b"0" + b"U1" + b"00000001" + b"000" + b" " * 220 + b"ABC" + b"\x1c\r",
    "empty": b"000000000250" + b"192" + b"0" + b"0" + b"U1" + b"00000001" + b"000" + b" " * 220 + b"\x1c\r",
}

LOCK = threading.Lock()
LOG_PATH = None


def record(entry):
    with LOCK:
        with open(LOG_PATH, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def header(length_field):
    return length_field.ljust(256, b" ")


def check(frame):
    errors = []
    body = frame[:-2]
    if not frame.endswith(FS_CR):
        errors.append("frame does not end with FS CR")
    if not body[:12].isdigit() or int(body[:12]) != len(body):
        errors.append("length field %r does not give %d" % (body[:12], len(body)))
    if body[12:17] != b"19200":
        errors.append("fixed fields are %r" % body[12:17])
    fixed = b"00000001000" + b" " * 220
    at = body.find(fixed, 17)
    if at < 0:
        errors.append("sequence, code and filler not found")
        user, data = b"", b""
    else:
        user, data = body[17:at], body[at + len(fixed):]
    if body != body.upper():
        errors.append("frame holds lower-case letters")
    if b"\r\n" in body:
        errors.append("frame holds a CR LF pair")
    if any(c > 127 for c in body):
        errors.append("frame holds a byte above 127")
    return errors, user, data


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        frame = b""
        while not frame.endswith(FS_CR) and len(frame) < MAX_FRAME:
            chunk = conn.recv(65536)
            if not chunk:
                break
            frame += chunk
        errors, user, data = check(frame)
        example = None
        if user == b"U1":
            name = "abc" if data == b"ABC" else "empty" if data == b"" else None
            if name:
                example = name
                if frame != EXAMPLES[name]:
                    errors.append("frame differs from the example " + name)
        record({"event": "frame", "hex": frame.hex(), "user": user.decode("latin-1"),
                "data": data.decode("latin-1"), "errors": errors, "example": example})
        key = data.decode("latin-1")
        if key == "LONG":
            conn.sendall(header(b"000000000300") + b"L" * 43 + b"~")
        elif key == "SHORT":
            conn.sendall(header(b"000000000100"))
        elif key == "NONNUM":
            conn.sendall(header(b"ERROR 42: NO NUMBER"))
        elif key == "OVER32":
            conn.sendall(header(b"999999999999"))
        elif key == "HUGE":
            conn.sendall(header(b"000100000000") + b"H" * 1000)
        elif key == "EARLY":
            conn.sendall(header(b"000000000300") + b"E" * 10)
        elif key in ("STALL", "HEADSTALL"):
            conn.sendall(header(b"000000000300") if key == "STALL" else b"0" * 100)
            time.sleep(120)
        else:
            answer = b"RESP-" + data
            conn.sendall(header(b"%012d" % (256 + len(answer))) + answer)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global LOG_PATH
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    LOG_PATH = args.log
    server = Server(("127.0.0.1", 0), Handler)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
