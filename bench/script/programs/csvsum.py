# Twin of csvsum.pas: the export read line by line, each line split at "," into a list of fields,
# the fields read by index. The file's path is the first argument.
import sys

count = sum_qty = flagged = 0
amount = 0.0
with open(sys.argv[1], encoding="cp1252", newline=None) as f:
    next(f)
    for line in f:
        fields = line.rstrip("\n").split(",")
        qty = int(fields[2])
        count += 1
        sum_qty += qty
        amount += qty * float(fields[3])
        if fields[5] == "Y":
            flagged += 1
print(count, sum_qty, "%.2f" % amount, flagged)
