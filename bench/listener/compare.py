#!/usr/bin/env python3
"""Our HL7 TCP listener against a python3-hl7 listener (hl7.mllp.start_hl7_server) and against a plain
C saver (a C++ server, a thread per connection, that saves the bytes and sends a fixed ack), in the
same run, on the 8-segment ORU^R01 message of bench/records. All three save each message the same way
(write, fsync, rename, fsync of the folder) before answering, into a folder on tmpfs (/dev/shm: no
cost of fsync, so the listeners' own work shows) and on disk (the temporary folder). One load driver
(listener_bench drive) sends over 1 and over 16 connections; each connection waits for its ack before
the next message. Prints acknowledged messages per second and the 99th percentile of the time from a
message's send to its ack (medians of interleaved rounds), and the ratios.
Goals with 16 senders: on tmpfs at least 0.7 of the C saver with p99 under 20 ms; on disk at least
0.8 of the C saver; everywhere ahead of the python3-hl7 listener."""
import os
import statistics
import subprocess
import sys
import tempfile

SECONDS = float(os.environ.get("HV_LISTENER_BENCH_SECONDS", "2"))
# fsync times swing on a shared machine: the runs take turns, ROUNDS times, and the median counts
ROUNDS = int(os.environ.get("HV_LISTENER_BENCH_ROUNDS", "3"))
FOLDERS = {"tmpfs": "/dev/shm", "disk": None}  # None: the temporary folder (on disk)
CONNECTIONS = (1, 16)
# A part of the table alone, e.g. HV_LISTENER_BENCH_FOLDERS=disk HV_LISTENER_BENCH_CONNECTIONS=1
FOLDERS = {k: v for k, v in FOLDERS.items()
           if k in os.environ.get("HV_LISTENER_BENCH_FOLDERS", ",".join(FOLDERS)).split(",")}
CONNECTIONS = tuple(int(c) for c in os.environ.get("HV_LISTENER_BENCH_CONNECTIONS", "1,16").split(","))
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


def run(server_cmd, driver, message_file, connections, base):
    """Starts a server, drives it, stops it (closing its standard input); (messages per second, p99 ms)."""
    with tempfile.TemporaryDirectory(prefix="hl7bench-", dir=base) as folder:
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
        return int(out[0]) / float(out[1]), float(out[2])


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build-bench")
    driver = os.path.join(build, "bench", "listener", "listener_bench")
    servers = {
        "ours": [driver, "ours"],
        "python": [sys.executable, os.path.abspath(__file__), "--serve-python"],
        "C saver": [driver, "limit"],
        "no-fsync": [driver, "limit-nosync"],
    }
    with tempfile.NamedTemporaryFile("w", encoding="cp1252", newline="", suffix=".hl7", delete=False) as f:
        f.write(MESSAGE)
        message_file = f.name
    try:
        rates, p99s = {}, {}
        for _ in range(ROUNDS):
            for folder, base in FOLDERS.items():
                for connections in CONNECTIONS:
                    for name, cmd in servers.items():
                        rate, p99 = run(cmd, driver, message_file, connections, base)
                        rates.setdefault((folder, connections, name), []).append(rate)
                        p99s.setdefault((folder, connections, name), []).append(p99)
        rate = {key: statistics.median(values) for key, values in rates.items()}
        p99 = {key: statistics.median(values) for key, values in p99s.items()}
    finally:
        os.unlink(message_file)

    print(f"HL7 TCP listener, 8-segment ORU^R01, medians of {ROUNDS} interleaved rounds of {SECONDS:g} s; "
          "acknowledged messages per second (p99 ms from send to ack)")
    print(f"{'folder':>6} {'conns':>5} {'ours':>15} {'python':>15} {'C saver':>15} {'ours/C':>7} "
          f"{'ours/python':>11} {'driver (no fsync)':>18}")
    for folder in FOLDERS:
        for connections in CONNECTIONS:
            cell = {n: f"{rate[folder, connections, n]:7.0f} ({p99[folder, connections, n]:5.1f})"
                    for n in servers}
            o, p, c = (rate[folder, connections, n] for n in ("ours", "python", "C saver"))
            print(f"{folder:>6} {connections:>5} {cell['ours']:>15} {cell['python']:>15} {cell['C saver']:>15} "
                  f"{o / c:7.2f} {o / p:11.2f} {rate[folder, connections, 'no-fsync']:18.0f}")
    print("goals with 16 connections: tmpfs ours/C 0.70 or more and p99 under 20 ms; disk ours/C 0.80 or more; "
          "ours/python above 1 everywhere")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--serve-python":
        serve_python(sys.argv[2])
    else:
        main()
