# Twin of stringlist.pas: lines built, sorted without case, joined with CR LF and written out.
LINES = 100000
OUT_FILE = "/tmp/hv_bench_stringlist_py.txt"
l = []
for i in range(1, LINES + 1):
    l.append("record " + str((i * 7919) % 100003) + " of the day")
l.sort(key=str.lower)
s = "".join(x + "\r\n" for x in l)
with open(OUT_FILE, "w", encoding="cp1252", newline="") as f:
    f.write(s)
print(len(l), len(s), l[0], l[-1])
