import sys
sys.setrecursionlimit(10000)
a = []
seed = 12345
for i in range(200000):
    seed = seed * 48271 % 2147483647
    a.append("k" + str(seed))
def quicksort(lo, hi):
    while lo < hi:
        p = a[(lo + hi) // 2]
        i, j = lo, hi
        while i <= j:
            while a[i] < p:
                i += 1
            while a[j] > p:
                j -= 1
            if i <= j:
                a[i], a[j] = a[j], a[i]
                i += 1
                j -= 1
        if j - lo < hi - i:
            quicksort(lo, j)
            lo = i
        else:
            quicksort(i, hi)
            hi = j
quicksort(0, len(a) - 1)
ok = all(a[i - 1] <= a[i] for i in range(1, len(a)))
print("True" if ok else "False", a[0], a[-1])
