# Twin of realarith.pas: Fib(27) on floats by recursion, then a 120x120 matrix product.
N = 120


def fib(x):
    if x < 2:
        return x
    else:
        return fib(x - 1) + fib(x - 2)


a = [[((i * N + j) % 17) / 7 - 1.125 for j in range(N)] for i in range(N)]
b = [[((i + 2 * j) % 11) * 0.25 + 0.5 for j in range(N)] for i in range(N)]
c = [[0.0] * N for i in range(N)]
for i in range(N):
    for j in range(N):
        s = 0.0
        for k in range(N):
            s = s + a[i][k] * b[k][j]
        c[i][j] = s
total, trace = 0.0, 0.0
for i in range(N):
    for j in range(N):
        total = total + c[i][j]
    trace = trace + c[i][i]
print("%.1f %.6f %.6f %.6f" % (fib(27.0), total, trace, c[N - 1][N // 2]))
