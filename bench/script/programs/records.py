class Particle:
    __slots__ = ("x", "y", "vx", "vy")
p = []
for i in range(1000):
    q = Particle()
    q.x, q.y, q.vx, q.vy = i, i * 2, i % 7 - 3, i % 5 - 2
    p.append(q)
for step in range(2000):
    for q in p:
        q.x += q.vx
        q.y += q.vy
        if q.x < 0 or q.x > 10000:
            q.vx = -q.vx
        if q.y < 0 or q.y > 10000:
            q.vy = -q.vy
print(sum(q.x + q.y for q in p))
