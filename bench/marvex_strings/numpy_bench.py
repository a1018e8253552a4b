"""The work of strings_bench.cpp in Python: one line per case, name and median milliseconds; arguments,
when given, name the cases to run."""
import sys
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


def comma_text():
    letters = "abcdefghijklmnopqrstuvwxyz"
    return ",".join(letters[: (i * 7919) % 21 + 1] + str(i % 1000) for i in range(N))


def median_ms(fn, runs=5):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    times.sort()
    return times[len(times) // 2] * 1e3


cases = {
    "sprintf": (lambda: ("%8.3f\n" * N, numbers()), lambda d: d[0] % tuple(d[1])),
    "num2str": (numbers, lambda x: "  ".join(map(repr, x))),
    "str2double": (lambda: ["%.17g" % v for v in numbers()], lambda t: list(map(float, t))),
    "string": (numbers, lambda x: list(map(str, x))),
    "strcmpi": (lambda: (words(False), words(True)),
                lambda w: [p.casefold() == q.casefold() for p, q in zip(*w)]),
    "split": (comma_text, lambda s: s.split(",")),
    "join": (lambda: comma_text().split(","), lambda parts: ",".join(parts)),
    "split_join": (comma_text, lambda s: ",".join(s.split(","))),
}
# The cases named (with or without the benchmark's BM_ prefix), else all; each one's data made
# just before it runs.
names = [n.removeprefix("BM_") for n in sys.argv[1:]] or list(cases)
for name in names:
    make, work = cases[name]
    data = make()
    print(name, median_ms(lambda: work(data)))
    del data
