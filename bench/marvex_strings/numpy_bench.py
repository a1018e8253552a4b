"""The work of strings_bench.cpp in Python: one line per case, name and median milliseconds."""
import time

N = 1_000_000


def numbers():
    return [((i * 7919) % 100003 - 50000.0) / (1 + i % 1000) for i in range(N)]


def words(second):
    ascii_words = ["Alpha", "beta", "GAMMA", "delta", "Epsilon", "zeta", "Eta", "theta"]
    greek = ["ΟΔΟΣ", "λόγος", "Σοφία"]
    out = []
    for i in range(N):
        w = (greek[i % 3] if i % 10 == 0 else ascii_words[i % 8]) + str(i % 1000)
        if second:
            w = "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in w)
            if i % 7 == 0:
                w += "x"
        out.append(w)
    return out


def median_ms(fn, runs=5):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    times.sort()
    return times[len(times) // 2] * 1e3


x = numbers()
fmt = "%8.3f\n" * N
texts = ["%.17g" % v for v in x]
a, b = words(False), words(True)

print("sprintf", median_ms(lambda: fmt % tuple(x)))
print("num2str", median_ms(lambda: "  ".join(map(repr, x))))
print("str2double", median_ms(lambda: list(map(float, texts))))
print("string", median_ms(lambda: list(map(str, x))))
print("strcmpi", median_ms(lambda: [p.casefold() == q.casefold() for p, q in zip(a, b)]))
