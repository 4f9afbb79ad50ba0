# Twin of wordcount.pas: the same text, counted without regard to case in a dict, keys sorted.
WORDS = 100000
syl = ["ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo"]
text = []
x = 1
for i in range(1, WORDS + 1):
    x = (x * 75 + 74) % 65537
    if x % 4 == 0:
        w = "ID" + str(x % 3001)
    else:
        k = x // 4
        w = syl[k % 8]
        k = k // 8
        while k % 3 != 0:
            w = w + syl[k % 8]
            k = k // 8
        if x % 5 == 0:
            w = w[:1].upper() + w[1:]
    text.append(w)

counts = {}
for w in text:
    key = w.lower()
    counts[key] = counts.get(key, 0) + 1
seen = sorted(counts)

totals = {}
best = 0
for i, key in enumerate(seen):
    letter = key[:1]
    totals[letter] = totals.get(letter, 0) + counts[key]
    if counts[key] > counts[seen[best]]:
        best = i
print(len(seen), seen[0], seen[-1], seen[best], counts[seen[best]], totals["i"], totals["k"], totals["v"], len(totals))
