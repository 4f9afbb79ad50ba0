# Twin of filesum.pas: the export read line by line, fields taken apart with split, the code
# looked up in a dict. The file's path is the first argument.
import sys

groups = {"C" + str(10 + i): i % 4 for i in range(20)}
group_qty = [0, 0, 0, 0]
count = sum_id = name_chars = sum_qty = flagged = 0
total = 0.0
with open(sys.argv[1], encoding="cp1252", newline=None) as f:
    next(f)
    for line in f:
        ident, name, qty, price, code, flag = line.rstrip("\n").split(",")
        qty = int(qty)
        count += 1
        sum_id += int(ident)
        name_chars += len(name)
        sum_qty += qty
        total += qty * float(price)
        if flag == "Y":
            flagged += 1
        group_qty[groups[code]] += qty
print(count, sum_id, name_chars, sum_qty, "%.2f" % total, flagged, *group_qty)
