#!/usr/bin/python3
"""An independent peer of the remote-call wire protocol, written from docs/wire-protocol.md alone.

  wire_peer.py client <tcp-port> <http-url> <marker> <passphrase>   talks to a server; marker "-" for none
  wire_peer.py serve <marker> <passphrase>                           serves Echo on TCP; prints the port

Exit status 0 and "OK" on success.
"""
import os
import socket
import struct
import sys
import urllib.request
import uuid
import zlib

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

REQUEST, RESPONSE, EXCEPTION, EVENT, SUBSCRIBE, UNSUBSCRIBE, POLL, BATCH = range(1, 9)


class Writer:
    def __init__(self):
        self.b = bytearray()

    def name(self, s):
        raw = s.encode('ascii')
        assert 1 <= len(raw) <= 255
        self.b += bytes([len(raw)]) + raw
        return self

    def integer(self, v):
        self.b += struct.pack('<i', v)
        return self

    def boolean(self, v):
        self.b += b'\x01' if v else b'\x00'
        return self

    def ustr(self, s):
        raw = s.encode('utf-16-le')
        self.b += struct.pack('<i', len(raw) // 2) + raw
        return self

    def astr(self, s):
        raw = s.encode('cp1252', errors='replace')
        self.b += struct.pack('<i', len(raw)) + raw
        return self

    def record(self, cls, fields):  # fields: list of (name, writer-callable) in declaration order
        self.b += b'\x01'
        self.name(cls)
        for _, write in sorted(fields, key=lambda f: f[0].upper()):
            write(self)
        return self


class Reader:
    def __init__(self, data):
        self.d = bytes(data)
        self.p = 0

    def take(self, n):
        if n < 0 or self.p + n > len(self.d):
            raise ValueError('cannot read %d bytes at %d' % (n, self.p))
        r = self.d[self.p:self.p + n]
        self.p += n
        return r

    def name(self):
        n = self.take(1)[0]
        return self.take(n).decode('ascii')

    def integer(self):
        return struct.unpack('<i', self.take(4))[0]

    def boolean(self):
        v = self.take(1)[0]
        if v > 1:
            raise ValueError('bad boolean')
        return v == 1

    def ustr(self):
        n = self.integer()
        return self.take(2 * n).decode('utf-16-le')

    def astr(self):
        return self.take(self.integer()).decode('cp1252')

    def binary(self):
        if self.take(1)[0] == 0:
            return None
        return self.take(self.integer())

    def record_head(self):
        if self.take(1)[0] == 0:
            return None
        return self.name()

    def end(self):
        if self.p != len(self.d):
            raise ValueError('%d bytes left' % (len(self.d) - self.p))


def encode_frame(kind, client, body):
    flags = 0
    stored = body
    if len(body) >= 4096:
        stored = zlib.compress(body)
        flags = 1
    return b'HVRF' + bytes([1, kind]) + struct.pack('<H', flags) + client.bytes_le + \
        struct.pack('<II', len(body), len(stored)) + stored


def decode_frame(data):
    if data[:4] != b'HVRF' or data[4] != 1:
        raise ValueError('not a frame')
    kind = data[5]
    flags, = struct.unpack('<H', data[6:8])
    client = uuid.UUID(bytes_le=bytes(data[8:24]))
    length, stored = struct.unpack('<II', data[24:32])
    if stored != len(data) - 32:
        raise ValueError('stored length')
    body = data[32:]
    if flags & 1:
        body = zlib.decompress(body)
    if len(body) != length:
        raise ValueError('length')
    return kind, client, body


class Envelope:
    def __init__(self, marker, passphrase):
        self.marker = marker.encode('utf-8')
        self.passphrase = passphrase.encode('utf-8')
        self.salt = os.urandom(16)
        self.keys = {}

    def key(self, salt):
        if salt not in self.keys:
            kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=100000)
            self.keys[salt] = kdf.derive(self.passphrase)
        return self.keys[salt]

    def wrap(self, frame):
        head = b'HVEN' + bytes([1, len(self.marker)]) + self.marker + self.salt
        nonce = os.urandom(12)
        return head + nonce + AESGCM(self.key(self.salt)).encrypt(nonce, frame, head)

    def unwrap(self, payload):
        if payload[:4] != b'HVEN':
            raise ValueError('not enveloped')
        m = payload[5]
        if payload[6:6 + m] != self.marker:
            raise ValueError('marker')
        head = payload[:22 + m]
        salt = payload[6 + m:22 + m]
        nonce = payload[22 + m:34 + m]
        return AESGCM(self.key(salt)).decrypt(nonce, payload[34 + m:], head)


def tcp_packet(sock, rid, payload):
    sock.sendall(struct.pack('<II', len(payload), rid) + payload)


def recv_exact(sock, n):
    out = b''
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise ConnectionError('closed')
        out += chunk
    return out


def tcp_read(sock):
    length, rid = struct.unpack('<II', recv_exact(sock, 8))
    if length > 64 * 1024 * 1024 + 4096:
        raise ValueError('packet too long')
    return rid, recv_exact(sock, length)


class Client:
    def __init__(self, send, envelope):
        self.send = send
        self.env = envelope
        self.client = uuid.uuid4()

    def call(self, kind, body):
        frame = encode_frame(kind, self.client, body)
        payload = self.env.wrap(frame) if self.env else frame
        answer = self.send(payload)
        if self.env:
            answer = self.env.unwrap(answer)
        return decode_frame(answer)

    def request(self, service, method, params=b''):
        kind, client, body = self.call(REQUEST, Writer().name(service).name(method).b + params)
        assert client == self.client, 'client id not echoed'
        r = Reader(body)
        if kind == EXCEPTION:
            return 'exception', r
        assert kind == RESPONSE, kind
        assert r.name() == service and r.name() == method
        return 'response', r


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def run_client(c):
    kind, r = c.request('EDIClientSvc', 'Echo', Writer().ustr('h\u00e9llo \U0001F600').b)
    check(kind == 'response' and r.ustr() == 'h\u00e9llo \U0001F600', 'echo')
    r.end()
    big = 'x' * 5000  # deflated both ways
    kind, r = c.request('EDIClientSvc', 'Echo', Writer().ustr(big).b)
    check(r.ustr() == big, 'big echo')

    kind, r = c.request('EDIClientSvc', 'Echo', Writer().ustr('raise').b)
    check(kind == 'exception', 'exception kind')
    check(r.name() == 'ETarvikServerUnavailable', 'class')
    check(r.ustr() == 'Down', 'message')
    check(r.astr() == 'Later', 'Msg field')
    r.end()

    client = Writer().record('TEDIClient', [
        ('EDIClientUnitID', lambda w: w.ustr('U1')), ('EDIClientPassword', lambda w: w.ustr('secret')),
        ('DatabaseName', lambda w: w.ustr('DB')), ('ComputerName', lambda w: w.ustr('PC'))])
    kind, r = c.request('EDIClientSvc', 'RegisterClient', client.b)
    check(r.boolean() is True, 'registered')

    kind, r = c.request('EDIClientSvc', 'CheckForOutgoing', Writer().ustr('P9').b)
    check(r.take(1) == b'\x01' and r.integer() == 2, 'array of two')
    check(r.record_head() == 'TEDIFile', 'item class')
    # TEDIFile wire order: EDIFileCompressionType, EDIFileData, EDIFileID, EDIFileName, FormatID
    check(r.ustr() == '', 'compression type')
    check(r.binary() == b'\x00\x01\xff', 'data')
    check(r.ustr() == 'P9-1', 'file id')
    r.ustr()
    r.ustr()
    check(r.record_head() is None, 'null item kept')
    r.end()

    kind, r = c.request('EDIClientSvc', 'UpdateToProduct', Writer().astr('caf\u00e9').b)
    check(r.boolean() and r.astr() == 'F-caf\u00e9', 'ansi out-parameter')

    kind, _, body = c.call(SUBSCRIBE, Writer().name('EDIClientSvc').name('Subscribe').ustr('TarvikGeneralServerEvt').b)
    check(kind == RESPONSE, 'subscribed')
    kind, r = c.request('EDIClientSvc', 'FireEvent')
    kind, _, body = c.call(POLL, Writer().name('EDIClientSvc').name('Poll').b)
    check(kind == BATCH, 'batch')
    r = Reader(body)
    check(r.name() == 'EDIClientSvc' and r.name() == 'Poll' and r.integer() == 1, 'one event')
    e = Reader(r.binary())
    check(e.name() == 'TarvikGeneralServerEvt' and e.name() == 'ServerShutdownWarning' and e.integer() == 7, 'event')
    e.end()


def serve(envelope):
    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    conn.settimeout(30)
    while True:
        try:
            rid, payload = tcp_read(conn)
        except ConnectionError:
            break
        if envelope:
            payload = envelope.unwrap(payload)
        kind, client, body = decode_frame(payload)
        r = Reader(body)
        service, method = r.name(), r.name()
        if method == 'Echo':
            text = r.ustr()
            r.end()
            if text == 'raise':
                out = encode_frame(EXCEPTION, client, Writer().name('ETarvikServerUnavailable').ustr('py').astr('M').b)
            else:
                out = encode_frame(RESPONSE, client, Writer().name(service).name(method).ustr(text[::-1]).b)
        else:
            out = encode_frame(EXCEPTION, client, Writer().name('EROServerException').ustr('no ' + method).b)
        tcp_packet(conn, rid, envelope.wrap(out) if envelope else out)
    print('OK', flush=True)


def main():
    mode = sys.argv[1]
    if mode == 'client':
        port, url, marker, passphrase = int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
        env = Envelope(marker, passphrase) if marker != '-' else None
        sock = socket.create_connection(('127.0.0.1', port), timeout=30)
        ids = iter(range(1, 1 << 30))

        def over_tcp(payload):
            rid = next(ids)
            tcp_packet(sock, rid, payload)
            got, answer = tcp_read(sock)
            check(got == rid, 'request id')
            return answer

        def over_http(payload):
            req = urllib.request.Request(url, data=payload, method='POST',
                                         headers={'Content-Type': 'application/octet-stream'})
            with urllib.request.urlopen(req, timeout=30) as resp:
                return resp.read()

        run_client(Client(over_tcp, env))
        run_client(Client(over_http, Envelope(marker, passphrase) if env else None))
        print('OK')
    elif mode == 'serve':
        marker, passphrase = sys.argv[2], sys.argv[3]
        serve(Envelope(marker, passphrase) if marker != '-' else None)
    else:
        sys.exit('unknown mode')


if __name__ == '__main__':
    main()
