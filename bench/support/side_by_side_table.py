"""One table of C++ benchmark medians beside numpy's (or Python's) times, with each row's goal.

Arguments: one or more groups of four: a title, the Google Benchmark JSON, the numpy script's
output and a goals file (or "-" for none). A title of "-" prints no caption line.

numpy lines read "name [what] ms" (whitespace apart; lines without a decimal time are skipped).
A numpy line matches the C++ run named name, name/what, or .../name; "BM_" prefixes and
"/real_time"-style suffixes are ignored. A goals file has "key<TAB>goal" lines, the goal being
"<=ratio" or "<ratio" of our time to theirs; a key names a row or a "/"-separated prefix of one,
and the longest key that fits is the row's goal.

Leading "--beside LABEL FILE": a second numpy output (numpy under other settings); the rows it has
also print its time and our ratio to it, under LABEL. The goal stays against the first.
"""
import json
import sys

UNITS_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def run_key(name):
    parts = [p for p in name.removeprefix("BM_").split("/") if ":" not in p and not p.endswith("_time")]
    return "/".join(parts)


def ours(path):
    out = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            out[run_key(b["run_name"])] = b["real_time"] * UNITS_MS[b.get("time_unit", "ns")]
    return out


def theirs(path):
    for line in open(path):
        tokens = line.split()
        times = [i for i, t in enumerate(tokens[1:], 1) if "." in t and is_number(t)]
        if not times:
            continue
        at = times[0]
        yield tokens[0].removeprefix("BM_"), " ".join(tokens[1:at]), float(tokens[at])


def is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def goals(path):
    out = {}
    if path == "-":
        return out
    for line in open(path):
        if line.strip() and not line.startswith("#"):
            key, goal = line.split()
            out[key] = goal
    return out


def match(cpp, name, what):
    for key in (f"{name}/{what}" if what else None, name):
        if key in cpp:
            return key
    ends = [k for k in cpp if k.endswith("/" + name)]
    return ends[0] if len(ends) == 1 else None


def goal_of(table, key):
    fits = [k for k in table if key == k or key.startswith(k + "/")]
    return table[max(fits, key=len)] if fits else ""


def met(ratio, goal):
    if not goal:
        return ""
    ok = ratio <= float(goal[2:]) if goal.startswith("<=") else ratio < float(goal[1:])
    return "yes" if ok else "no"


def beside_times(path):
    return {(name, what): ms for name, what, ms in theirs(path)}


def main(args):
    label, beside = None, {}
    if args[:1] == ["--beside"]:
        label, beside, args = args[1], beside_times(args[2]), args[3:]
    head = f"{'builtin':<22}{'size':<14}{'ours ms':>11}{'numpy ms':>11}{'ratio':>8}{'goal':>7}  met"
    if label:
        head += f"  | {label} ms, ratio"
    print(head)
    missed = unmatched = 0
    for at in range(0, len(args), 4):
        title, cpp_json, np_txt, goals_file = args[at:at + 4]
        if title != "-":
            print(f"-- {title}")
        cpp, table = ours(cpp_json), goals(goals_file)
        for name, what, np_ms in theirs(np_txt):
            key = match(cpp, name, what)
            if key is None:
                unmatched += 1
                print(f"{name:<22}{what:<14}{'':>11}{np_ms:>11.3f}  (no C++ run of that name)")
                continue
            ms = cpp[key]
            ratio = ms / np_ms if np_ms > 0 else float("inf")
            builtin, _, size = key.partition("/") if key.startswith(name) else (name, "", "")
            goal = goal_of(table, f"{builtin}/{size}" if size else builtin)
            verdict = met(ratio, goal)
            missed += verdict == "no"
            line = f"{builtin:<22}{size:<14}{ms:>11.3f}{np_ms:>11.3f}{ratio:>7.2f}x{goal:>7}  {verdict:<3}"
            other = beside.get((name, what))
            if other:
                line += f"  | {other:>9.3f} {ms / other:>6.2f}x"
            print(line.rstrip())
    print("every goal met" if missed == 0 else f"{missed} goal(s) missed")
    if unmatched:
        print(f"{unmatched} numpy line(s) without a C++ run")


if __name__ == "__main__":
    main(sys.argv[1:])
