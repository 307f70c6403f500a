# String building: append 250,000 short pieces (about 1M characters), then
# hash the result character by character.
def main():
    s = ""
    for i in range(1, 250001):
        s += str(i % 1000) + ";"
    h = 0
    for c in s:
        h = (h * 31 + ord(c)) % 1000000007
    print(len(s), h)


main()
