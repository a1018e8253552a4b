#!/usr/bin/env python3
"""Compile CPU seconds of each translation unit, slowest first, and the total.

Re-runs every command of a built tree's compile_commands.json (no ccache; objects and
dependency files go to a scratch folder, the tree is left as it is) and reads each compiler's
user + system CPU time. Build the tree first: the precompiled headers it made are reused.

    python3 bench/compile_report.py build-test
    python3 bench/compile_report.py build-test --filter marvex-runtime/builtins --budget 1.0
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

# Options whose next argument names a dependency-file output.
DEPFILE_OPTIONS = {"-MF", "-MT", "-MQ"}
DEPFILE_FLAGS = {"-MD", "-MMD"}


def scratch_arguments(arguments, scratch, index):
    """The command with its object and dependency outputs sent to the scratch folder."""
    out = []
    skip = False
    for i, arg in enumerate(arguments):
        if skip:
            skip = False
            continue
        if arg in DEPFILE_OPTIONS:
            skip = True
            continue
        if arg in DEPFILE_FLAGS:
            continue
        if arg == "-o" and i + 1 < len(arguments):
            suffix = os.path.splitext(arguments[i + 1])[1] or ".o"
            out += ["-o", os.path.join(scratch, f"{index}{suffix}")]
            skip = True
            continue
        out.append(arg)
    return out


def measure(entry, scratch, index):
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    arguments = scratch_arguments(arguments, scratch, index)
    proc = subprocess.Popen(arguments, cwd=entry["directory"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    stderr = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    proc.stderr.close()
    failed = stderr.decode(errors="replace").strip() if proc.returncode != 0 else None
    return usage.ru_utime + usage.ru_stime, failed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", nargs="?", default="build-test",
                        help="a configured and built tree (default: build-test)")
    parser.add_argument("--filter", default="", help="only files whose path matches this regular expression")
    parser.add_argument("--jobs", type=int, default=2, help="commands run at once (default: 2)")
    parser.add_argument("--top", type=int, default=0, help="list only the N slowest (the total counts all)")
    parser.add_argument("--budget", type=float, default=None,
                        help="CPU seconds allowed per file: files over it are marked and the exit status is 1")
    args = parser.parse_args()

    database = os.path.join(args.build_dir, "compile_commands.json")
    try:
        with open(database) as f:
            entries = json.load(f)
    except OSError as e:
        sys.exit(f"compile_report: cannot read {database}: {e.strerror}")
    pattern = re.compile(args.filter)
    entries = [e for e in entries if pattern.search(e["file"])]
    if not entries:
        sys.exit("compile_report: no translation unit matches")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="compile_report.") as scratch:
        with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            results = list(pool.map(lambda ie: measure(ie[1], scratch, ie[0]), enumerate(entries)))
    wall = time.monotonic() - started

    rows = []
    for entry, (seconds, failed) in zip(entries, results):
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if path.startswith(root + os.sep):
            path = os.path.relpath(path, root)
        rows.append((seconds, path, failed))
    rows.sort(key=lambda r: r[0], reverse=True)

    over = [r for r in rows if args.budget is not None and r[0] > args.budget]
    shown = rows[: args.top] if args.top > 0 else rows
    for seconds, path, failed in shown:
        mark = "  over budget" if args.budget is not None and seconds > args.budget else ""
        mark += "  (failed)" if failed else ""
        print(f"{seconds:8.2f} s  {path}{mark}")
    if args.top > 0 and len(rows) > args.top:
        print(f"     ...  {len(rows) - args.top} more")
    total = sum(r[0] for r in rows)
    print(f"{total:8.2f} s  total CPU of {len(rows)} translation units "
          f"({wall:.0f} s wall with {args.jobs} jobs)")
    failures = [r for r in rows if r[2]]
    for _, path, failed in failures:
        print(f"failed: {path}\n{failed}", file=sys.stderr)
    if args.budget is not None:
        print(f"{len(over)} over the budget of {args.budget:g} s")
    return 1 if over or failures else 0


if __name__ == "__main__":
    sys.exit(main())
