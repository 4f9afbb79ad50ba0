# Twin of format.pas: the same report lines, built with % formatting and strftime.
import datetime

LINES = 50000
base = datetime.datetime(2024, 1, 1)
total = 0
x = 1
for i in range(1, LINES + 1):
    x = (x * 75 + 74) % 65537
    d = base + datetime.timedelta(days=x % 3650, minutes=i % 1440)
    stamp = d.strftime("%Y%m%d%H%M%S")
    s = "%-12s|%6d|%10.2f|%4X|%s|%s" % ("Patient " + str(x % 97), i, (x % 100000) / 100, x % 4096,
                                         d.strftime("%d.%m.%Y %H:%M"), stamp)
    total += len(s)
print(total, s)
