# Record-heavy code: 100,000 particles in a list of slotted objects, moved
# and bounced 20 times, then summed.
N, STEPS = 100000, 20


class Particle:
    __slots__ = ("x", "y", "vx", "vy", "hits")

    def __init__(self, x, y, vx, vy):
        self.x, self.y, self.vx, self.vy, self.hits = x, y, vx, vy, 0


def main():
    ps = [Particle((i * 37) % 1000, (i * 91) % 1000, (i % 7) - 3, (i % 5) - 2)
          for i in range(N)]
    for _ in range(STEPS):
        for p in ps:
            p.x += p.vx
            p.y += p.vy
            if p.x < 0 or p.x >= 1000:
                p.vx = -p.vx
                p.hits += 1
            if p.y < 0 or p.y >= 1000:
                p.vy = -p.vy
                p.hits += 1
    print(sum(p.x * 3 + p.y * 5 + p.hits for p in ps))


main()
