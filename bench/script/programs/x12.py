# Twin of x12.pas: the interchange read whole and taken apart with split, components counted with
# count, counts kept in a dict per segment ID. The path is the first argument.
import sys

with open(sys.argv[1], encoding="cp1252", newline="") as f:
    data = f.read()
counts = {}
for seg in data.split("~"):
    if not seg:
        continue
    elements = seg.split("*")
    c = counts.get(elements[0])
    if c is None:
        c = counts[elements[0]] = [0, 0, 0]
    c[0] += 1
    c[1] += len(elements) - 1
    for element in elements[1:]:
        c[2] += element.count(":")
print(" ".join(f"{k} {v[0]} {v[1]} {v[2]}" for k, v in sorted(counts.items())))
