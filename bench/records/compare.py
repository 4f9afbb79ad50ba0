#!/usr/bin/env python3
"""Our HL7 model against python3-hl7's hl7.parse on the same messages, in the same run: an
8-segment ORU^R01 and the same message with 40 OBX segments (then 80 and 160, to show how the time
grows with the number of segments). Prints messages per second of our parse, parse plus reads of
every field and component, and parse plus write-back, beside hl7.parse, and the ratios; then
python3-hl7 doing the same reads (hl7.parse, then str() of every field and component) beside ours.
Goal: at least 30 times hl7.parse's rate on both messages, time linear in the number of segments."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, "/usr/lib/python3/dist-packages")
import hl7  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build-bench")
runner = os.path.join(build, "bench", "records", "records_bench")

HEAD = [
    "MSH|^~\\&|LAB|FACILITY|EHR|CLINIC|202601011230||ORU^R01|MSG00001|P|2.3|",
    "PID|1||123456^^^LAB^MR||DOE^JOHN^Q||19700101|M|||123 MAIN ST^^SPRINGFIELD^IL^62701||(217)555-1234|||||ACC123|",
    "PV1|1|O|CLINIC||||1234^SMITH^ADAM^B|",
    "ORC|RE|ORD123^LAB|FIL456||CM|",
    "OBR|1|ORD123^LAB|FIL456^LAB|CBC^COMPLETE BLOOD COUNT^L|||202601010800|||||||202601010900||1234^SMITH^ADAM||||||202601011200|||F|",
]
TAIL = ["NTE|1||Specimen received in good condition.|"]


def obx(i):
    return (f"OBX|{i}|NM|{1000 + i}^Analyte {i}^L||{i % 17}.{i % 10}|mg/dL|1.0-20.0|N|||F|||202601011200|"
            f"LAB^Main Laboratory|")


def message(obx_count):
    return "\r".join(HEAD + [obx(i + 1) for i in range(obx_count)] + TAIL)


def py_parse(msg):
    return hl7.parse(msg)


def py_read(msg):
    """hl7.parse, then every field and component as text: the same work as our "read"."""
    total = 0
    for seg in hl7.parse(msg):
        for field in seg:
            total += len(str(field))
            if len(field) and not isinstance(field[0], str):
                for rep in field:
                    for comp in rep:
                        total += len(str(comp))
    return total


def py_ack(msg):
    """hl7.parse, then create_ack: what a python3-hl7 listener does to answer a message."""
    return str(hl7.parse(msg).create_ack())


def python_rate(fn, msg, seconds=1.0):
    for _ in range(20):
        fn(msg)
    n, start = 0, time.perf_counter()
    while True:
        for _ in range(20):
            fn(msg)
        n += 20
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return n / elapsed


def ours(msg, tmp):
    path = os.path.join(tmp, "msg.hl7")
    with open(path, "wb") as f:
        f.write(msg.encode("latin-1"))
    out = subprocess.run([runner, path, "1.0"], capture_output=True, text=True, check=True).stdout
    return {k: float(v) for k, v in (line.split() for line in out.splitlines())}


rows = [("ORU^R01, 8 segments", 2), ("40 OBX, 46 segments", 40), ("80 OBX, 86 segments", 80),
        ("160 OBX, 166 segments", 160)]
print(f"{'message':24} {'ours parse/s':>13} {'read/s':>10} {'write/s':>10} {'hl7.parse/s':>12} "
      f"{'parse x':>8} {'read x':>7} {'write x':>8} {'us/seg':>7} {'py read/s':>10} {'read/py read':>13}")
worst = None
with tempfile.TemporaryDirectory() as tmp:
    for name, count in rows:
        msg = message(count)
        segs = msg.count("\r") + 1
        o = ours(msg, tmp)
        py = python_rate(py_parse, msg)
        pyread = python_rate(py_read, msg)
        ratios = [o["parse"] / py, o["read"] / py, o["write"] / py]
        if count in (2, 40):
            worst = min(ratios) if worst is None else min(worst, *ratios)
        print(f"{name:24} {o['parse']:13.0f} {o['read']:10.0f} {o['write']:10.0f} {py:12.0f} "
              f"{ratios[0]:8.1f} {ratios[1]:7.1f} {ratios[2]:8.1f} {1e6 / o['parse'] / segs:7.3f} "
              f"{pyread:10.0f} {o['read'] / pyread:13.1f}")
print(f"lowest ratio on the 8- and 46-segment messages: {worst:.1f}x (goal: 30x or more)")

# Acknowledgements: our GenerateAckMessage against python3-hl7's parse plus create_ack.
print()
print(f"{'message':24} {'ours ack/s':>11} {'py ack/s':>10} {'ratio':>7}")
with tempfile.TemporaryDirectory() as tmp:
    for name, count in rows[:2]:
        msg = message(count)
        o = ours(msg, tmp)
        py = python_rate(py_ack, msg)
        print(f"{name:24} {o['ack']:11.0f} {py:10.0f} {o['ack'] / py:7.1f}")
print("goal: 30x or more")
