#!/usr/bin/env python3
"""Inputs of the file programs of programs/, made at bench time (they are not kept in the repository).

    make_inputs.py DIR [NAME ...]

Writes into DIR, for each program named (all when none is):
  filesum.csv   200,000 lines "ID,NAME,QTY,PRICE,CODE,FLAG" after a header line, CR LF, about 7.5 MB
                (filesum and csvsum)
  x12.txt       an ANSI X12 837 interchange of about 10 MB: segments end with "~", elements are
                separated by "*", components by ":"; no line breaks, as most senders write it
  folderscan/   5,000 files of three to forty lines each; the first line is "HDR|number|name"
Prints "NAME PATH" for each. Every input comes from a fixed generator: the same bytes every time.
"""
import os
import sys


class Lcg:
    """A small full-period generator, so that the inputs never depend on Python's random module."""

    def __init__(self, seed):
        self.x = seed

    def next(self, n):
        self.x = (self.x * 1103515245 + 12345) % 2147483648
        return (self.x >> 8) % n


SURNAMES = ["Smith", "Jones", "Brown", "Lee", "Garcia", "Miller", "Davis", "Wilson", "Moore", "Clark",
            "Young", "King", "Hall", "Allen", "Wright", "Scott", "Green", "Baker", "Adams", "Nelson"]


def filesum(path):
    r = Lcg(7)
    out = ["ID,NAME,QTY,PRICE,CODE,FLAG"]
    for i in range(200000):
        ident = 100000 + i * 3 + r.next(3)
        name = f"{SURNAMES[r.next(len(SURNAMES))]} {chr(65 + r.next(26))} {r.next(10000):04d}"
        qty = 1 + r.next(40)
        price = f"{r.next(5000)}.{r.next(100):02d}"
        code = f"C{10 + r.next(20)}"
        flag = "Y" if r.next(7) == 0 else "N"
        out.append(f"{ident},{name},{qty},{price},{code},{flag}")
    with open(path, "wb") as f:
        f.write(("\r\n".join(out) + "\r\n").encode("ascii"))


def x12(path, size=10 * 1024 * 1024):
    r = Lcg(11)
    segs = []
    total = 0

    def add(*elements):
        nonlocal total
        s = "*".join(elements) + "~"
        segs.append(s)
        total += len(s)

    def num(n, width):
        return str(r.next(10 ** width)).zfill(n)

    add("ISA", "00", " " * 10, "00", " " * 10, "ZZ", "SENDERID       ", "ZZ", "RECEIVERID     ", "261215",
        "0100", "^", "00501", "000000001", "0", "P", ":")
    add("GS", "HC", "SENDERID", "RECEIVERID", "20261215", "0100", "1", "X", "005010X222A1")
    st = 0
    while total < size - 200:
        st += 1
        count = len(segs)
        add("ST", "837", f"{st:04d}", "005010X222A1")
        add("BHT", "0019", "00", f"B{st}", "20261215", "0100", "CH")
        add("NM1", "41", "2", "BILLING SERVICE", "", "", "", "", "46", num(9, 9))
        add("PER", "IC", "BILLING DEPT", "TE", num(10, 10))
        add("HL", "1", "", "20", "1")
        add("NM1", "85", "2", "PRACTICE " + str(r.next(500)), "", "", "", "", "XX", num(10, 10))
        add("N3", f"{r.next(9999)} MAIN STREET")
        add("N4", "BIRMINGHAM", "AL", num(5, 5))
        for claim in range(1 + r.next(4)):
            add("HL", str(2 + claim), "1", "22", "0")
            add("SBR", "P", "18", "", "", "", "", "", "", "CI")
            add("NM1", "IL", "1", SURNAMES[r.next(20)].upper(), chr(65 + r.next(26)), "", "", "", "MI", num(9, 9))
            add("DMG", "D8", f"19{r.next(90) + 10}0{1 + r.next(9)}1{r.next(9)}", "MF"[r.next(2)])
            add("CLM", f"P{st}C{claim}", f"{r.next(900) + 100}.{r.next(100):02d}", "", "", "11:B:1", "Y", "A", "Y", "Y")
            add("HI", f"ABK:J{r.next(99):02d}{r.next(10)}", f"ABF:R{r.next(99):02d}{r.next(10)}")
            for line in range(1 + r.next(5)):
                add("LX", str(1 + line))
                add("SV1", f"HC:99{r.next(300) + 200}:25", f"{r.next(400) + 50}.00", "UN", "1", "", "", "1:2")
                add("DTP", "472", "D8", f"202612{r.next(28) + 1:02d}")
        add("SE", str(len(segs) - count + 1), f"{st:04d}")
    add("GE", str(st), "1")
    add("IEA", "1", "000000001")
    with open(path, "wb") as f:
        f.write("".join(segs).encode("ascii"))


def folderscan(path, files=5000):
    r = Lcg(13)
    os.makedirs(path, exist_ok=True)
    for name in os.listdir(path):
        os.unlink(os.path.join(path, name))
    for i in range(files):
        lines = [f"HDR|{r.next(100000)}|{SURNAMES[r.next(20)]} {i}"]
        for j in range(2 + r.next(39)):
            lines.append(f"DTL|{j}|{r.next(1000000)}|{'X' * r.next(30)}")
        with open(os.path.join(path, f"result{i:05d}.txt"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


# csvsum reads the export that filesum reads
MAKERS = {"filesum": ("filesum.csv", filesum), "csvsum": ("filesum.csv", filesum), "x12": ("x12.txt", x12),
          "folderscan": ("folderscan", folderscan)}


def make(directory, name):
    """Makes the input of one program in directory (once) and answers its path."""
    file_name, maker = MAKERS[name]
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, file_name)
    if not os.path.exists(path):
        maker(path + ".part")
        os.rename(path + ".part", path)
    return path


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    names = sys.argv[2:] or list(MAKERS)
    for name in names:
        print(name, make(sys.argv[1], name))


if __name__ == "__main__":
    main()
