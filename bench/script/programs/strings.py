parts = []
for i in range(1, 1000001):
    parts.append(str(i % 1000))
    if i % 100 == 0:
        parts.append(",")
s = "".join(parts)
n = 0
for i in range(1, 200001):
    t = s[i * 5 - 1:i * 5 + 3]
    if "7" in t:
        n += 1
print(len(s), n)
