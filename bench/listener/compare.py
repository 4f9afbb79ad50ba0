#!/usr/bin/env python3
"""Our HL7 TCP listener against a python3-hl7 listener (hl7.mllp.start_hl7_server) and against the
least a listener can do (a plain C++ server that saves the bytes and sends a fixed ack), in the same
run, on the 8-segment ORU^R01 message of bench/records. All three save each message the same way
(write, fsync, rename, fsync of the folder) before answering. One load driver (listener_bench drive)
sends over 1 and over 8 connections; each connection waits for its ack before the next message.
Prints acknowledged messages per second (median of the rounds) and the ratios.
Goal: at least 80% of the limit and ahead of the python3-hl7 listener."""
import os
import statistics
import subprocess
import sys
import tempfile

SECONDS = float(os.environ.get("HV_LISTENER_BENCH_SECONDS", "2"))
# fsync times swing on a shared machine: the runs take turns, ROUNDS times, and the median counts
ROUNDS = int(os.environ.get("HV_LISTENER_BENCH_ROUNDS", "3"))
here = os.path.dirname(os.path.abspath(__file__))


# The 8-segment ORU^R01 of bench/records/compare.py.
MESSAGE = "\r".join([
    "MSH|^~\\&|LAB|FACILITY|EHR|CLINIC|202601011230||ORU^R01|MSG00001|P|2.3|",
    "PID|1||123456^^^LAB^MR||DOE^JOHN^Q||19700101|M|||123 MAIN ST^^SPRINGFIELD^IL^62701||(217)555-1234|||||ACC123|",
    "PV1|1|O|CLINIC||||1234^SMITH^ADAM^B|",
    "ORC|RE|ORD123^LAB|FIL456||CM|",
    "OBR|1|ORD123^LAB|FIL456^LAB|CBC^COMPLETE BLOOD COUNT^L|||202601010800|||||||202601010900||1234^SMITH^ADAM||||||"
    "202601011200|||F|",
] + [f"OBX|{i}|NM|{1000 + i}^Analyte {i}^L||{i % 17}.{i % 10}|mg/dL|1.0-20.0|N|||F|||202601011200|LAB^Main Laboratory|"
     for i in (1, 2)] + ["NTE|1||Specimen received in good condition.|"])


def serve_python(folder):
    """The python3-hl7 listener: save (flush, fsync, rename, fsync of the folder), then create_ack.
    The save runs on asyncio's thread pool so that connections overlap their fsyncs."""
    import asyncio
    import itertools
    sys.path.insert(0, "/usr/lib/python3/dist-packages")
    import hl7.mllp

    counter = itertools.count()

    def save(text):
        name = os.path.join(folder, f"{next(counter)}")
        with open(name + ".tmp", "w", encoding="cp1252", newline="") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.rename(name + ".tmp", name + ".HL7")
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)

    async def connection(reader, writer):
        try:
            while not reader.at_eof():
                message = await reader.readmessage()
                await asyncio.to_thread(save, str(message))
                writer.writemessage(message.create_ack())
                await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        finally:
            writer.close()

    async def main():
        server = await hl7.mllp.start_hl7_server(connection, "127.0.0.1", 0, encoding="cp1252")
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
        server.close()

    asyncio.run(main())


def run(server_cmd, driver, message_file, connections):
    """Starts a server, drives it, stops it (closing its standard input); messages per second."""
    with tempfile.TemporaryDirectory(prefix="hl7bench-") as folder:
        server = subprocess.Popen(server_cmd + [folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        try:
            port = server.stdout.readline().strip()
            out = subprocess.run([driver, "drive", port, str(connections), str(SECONDS), message_file],
                                 capture_output=True, text=True, check=True).stdout.split()
        finally:
            server.stdin.close()
            try:
                server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        return int(out[0]) / float(out[1])


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build-bench")
    driver = os.path.join(build, "bench", "listener", "listener_bench")
    servers = {
        "ours": [driver, "ours"],
        "python": [sys.executable, os.path.abspath(__file__), "--serve-python"],
        "limit": [driver, "limit"],
        "no-fsync": [driver, "limit-nosync"],
    }
    with tempfile.NamedTemporaryFile("w", encoding="cp1252", newline="", suffix=".hl7", delete=False) as f:
        f.write(MESSAGE)
        message_file = f.name
    try:
        rates = {}
        for _ in range(ROUNDS):
            for connections in (1, 8):
                for name, cmd in servers.items():
                    rates.setdefault((name, connections), []).append(run(cmd, driver, message_file, connections))
        results = {key: statistics.median(values) for key, values in rates.items()}
    finally:
        os.unlink(message_file)

    print(f"HL7 TCP listener, 8-segment ORU^R01, median of {ROUNDS} runs of {SECONDS:g} s; "
          "acknowledged messages per second")
    print(f"{'connections':>11} {'ours':>9} {'python':>9} {'limit':>9} {'ours/limit':>11} {'ours/python':>12}"
          f" {'driver (no fsync)':>18}")
    for connections in (1, 8):
        o, p, l, d = (results[n, connections] for n in ("ours", "python", "limit", "no-fsync"))
        print(f"{connections:>11} {o:9.0f} {p:9.0f} {l:9.0f} {o / l:11.2f} {o / p:12.2f} {d:18.0f}")
    print("goal: ours/limit 0.80 or more, ours/python above 1")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--serve-python":
        serve_python(sys.argv[2])
    else:
        main()
