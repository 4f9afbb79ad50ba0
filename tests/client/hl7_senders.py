#!/usr/bin/env python3
"""Good HL7 senders for the listener tests: hl7_senders.py KIND PORT CONNECTIONS MESSAGE_FILE

MESSAGE_FILE holds one message a line (segments separated by CR, bytes in cp1252). Message i goes on
connection i % CONNECTIONS; each connection sends its messages one after the other, each once the one
before is acknowledged, from its own source address (127.0.0.2, 127.0.0.3, ...). A connection that the
listener closes before the acknowledgement comes is opened again (after a growing pause) and the
message sent again, as a laboratory's sender does. Every acknowledgement is parsed with python3-hl7 and must be an ACK carrying the
message's control ID in MSA-2 and written with the message's own field separator.

KIND: standard and custom (python3-hl7's MLLP client: VT message FS CR), novt (message FS CR),
fscrlf (VT message FS CR LF), crlf (CR LF, then VT message FS CR), pieces (VT message FS CR in three
pieces, 20 ms apart).
Exits 0 when every message is acknowledged; otherwise prints the reasons on standard error."""
import asyncio
import random
import sys

sys.path.insert(0, "/usr/lib/python3/dist-packages")
import hl7  # noqa: E402
import hl7.mllp  # noqa: E402

ATTEMPTS = 100
FRAMES = {"novt": (b"", b"\x1c\r"), "fscrlf": (b"\x0b", b"\x1c\r\n"), "crlf": (b"\r\n\x0b", b"\x1c\r"),
          "pieces": (b"\x0b", b"\x1c\r")}


async def open_exchange(kind, port, source):
    """Connects; returns (exchange(message) -> acknowledgement text, close())."""
    if kind in ("standard", "custom"):
        reader, writer = await hl7.mllp.open_hl7_connection(
            "127.0.0.1", port, encoding="cp1252", local_addr=(source, 0))

        async def exchange(message):
            writer.writemessage(message)
            await writer.drain()
            return str(await reader.readmessage())
    else:
        head, tail = FRAMES[kind]
        reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0))

        async def exchange(message):
            frame = head + message.encode("cp1252") + tail
            if kind == "pieces":
                third = len(frame) // 3
                for piece in (frame[:third], frame[third:2 * third]):
                    writer.write(piece)
                    await writer.drain()
                    await asyncio.sleep(0.02)
                frame = frame[2 * third:]
            writer.write(frame)
            await writer.drain()
            block = await reader.readuntil(b"\x1c\r")
            return block[:-2].lstrip(b"\x0b").decode("cp1252")
    return exchange, writer.close


def check(message, ack):
    sent = hl7.parse(message)
    got = hl7.parse(ack)
    control = str(sent.segment("MSH")[10])
    problems = []
    if str(got.segment("MSA")[2]) != control:
        problems.append(f"MSA-2 {got.segment('MSA')[2]!s} is not {control}")
    if str(got.segment("MSH")[9]) != "ACK":
        problems.append(f"MSH-9 {got.segment('MSH')[9]!s} is not ACK")
    if ack[3] != message[3]:
        problems.append(f"field separator {ack[3]!r} is not the message's {message[3]!r}")
    return "; ".join(problems)


async def connection(kind, port, source, messages, errors):
    exchange, close = None, None
    for message in messages:
        for attempt in range(ATTEMPTS):
            try:
                if exchange is None:
                    exchange, close = await open_exchange(kind, port, source)
                ack = await exchange(message)
                break
            except (OSError, asyncio.IncompleteReadError, EOFError, ValueError):
                if close:
                    close()
                exchange, close = None, None
                # backs off as a laboratory's sender does, so that many senders share the places
                await asyncio.sleep(min(1.0, 0.02 * 2 ** attempt) * random.uniform(0.5, 1.5))
        else:
            errors.append(f"{source}: no acknowledgement after {ATTEMPTS} attempts")
            return
        problem = check(message, ack)
        if problem:
            errors.append(f"{source}: {problem}: {ack!r}")
    if close:
        close()


async def main(kind, port, connections, message_file):
    with open(message_file, encoding="cp1252", newline="") as f:
        messages = f.read().split("\n")
    errors = []
    await asyncio.wait_for(asyncio.gather(*(
        connection(kind, port, f"127.0.0.{2 + i % 250}", messages[i::connections], errors)
        for i in range(connections))), 240)
    for e in errors:
        print(e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])))
