# Twin of folderscan.pas: the folder listed with os.scandir, the first line of each file read with
# readline. The folder is the first argument.
import os
import sys

count = total = chars = 0
for entry in os.scandir(sys.argv[1]):
    if entry.name.endswith(".txt") and entry.is_file():
        with open(entry.path, encoding="cp1252") as f:
            first = f.readline().rstrip("\n")
        chars += len(first)
        total += int(first.split("|")[1])
        count += 1
print(count, total, chars)
