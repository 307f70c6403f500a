# Sieve of Eratosthenes up to 5,000,000; prints the number of primes. The
# same loops as the other two (no slice assignment).
N = 5000000


def main():
    flags = bytearray(N + 1)
    for i in range(2, N + 1):
        flags[i] = 1
    i = 2
    while i * i <= N:
        if flags[i]:
            j = i * i
            while j <= N:
                flags[j] = 0
                j += i
        i += 1
    count = 0
    for k in range(2, N + 1):
        if flags[k]:
            count += 1
    print(count)


main()
