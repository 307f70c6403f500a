# Integer array loops: fill 1M elements, then 10 passes that transform
# every element and sum them all.
N, PASSES = 1000000, 10


def main():
    a = [(i * 7) % 1000 for i in range(N)]
    total = 0
    for p in range(1, PASSES + 1):
        for i in range(N):
            a[i] = (a[i] * 3 + p) % 1000003
        for i in range(N):
            total += a[i]
    print(total)


main()
