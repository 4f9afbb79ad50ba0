#!/usr/bin/python3
"""Splits HL7 messages with python3-hl7, for the differential test of our HL7 model.

hl7_split.py IN OUT: IN holds one message per line (segments separated by CR, bytes read as
Latin-1 so that every byte maps to one character). OUT receives, per message, "M", then per segment
"S", then per field "F <hex of the raw field>" followed by "C <hex> <hex> ..." (the components, "-"
for an empty one) when the field has a single repetition, or "R" when it has several. Hex is of the
field's Latin-1 bytes, so values above 0x7F compare byte for byte."""
import sys

import hl7


def hexed(text):
    return text.encode("latin-1").hex() or "-"


def main():
    with open(sys.argv[1], "rb") as f:
        messages = f.read().split(b"\n")
    out = []
    for raw in messages:
        if not raw:
            continue
        msg = hl7.parse(raw.decode("latin-1"))
        out.append("M")
        for seg in msg:
            out.append("S")
            for field in seg:
                out.append("F " + hexed(str(field)))
                if len(field) == 0 or isinstance(field[0], str):
                    out.append("C " + hexed(str(field)))
                elif len(field) == 1:
                    out.append("C " + " ".join(hexed(str(c)) for c in field[0]))
                else:
                    out.append("R")
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
