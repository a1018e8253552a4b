# Shared by the stand-in tools of this folder (stand-ins for tests, not the real tools): the call log
# and the directives that MATLAB-language test scripts carry for the Marvex and MATLAB stand-ins.
import json
import os
import subprocess
import sys
import time

PLOT_SCENE = {
    "schemaVersion": 1,
    "kind": "figure",
    "figure": {
        "schemaVersion": 1,
        "metadata": {"title": "T", "xLabel": "t"},
        "plots": [{"kind": "line", "x": [0, 1, 2], "y": [1, 2, 3]}],
    },
}


def log_call(tool, argv):
    """Appends one JSON line per call to the file named by QV_STANDIN_LOG, when set."""
    path = os.environ.get("QV_STANDIN_LOG")
    if not path:
        return
    entry = {
        "tool": tool,
        "argv": argv,
        "cwd": os.getcwd(),
        "UV_PROJECT_ENVIRONMENT": os.environ.get("UV_PROJECT_ENVIRONMENT"),
        "UV_PYTHON": os.environ.get("UV_PYTHON"),
    }
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def run_directives(script, work_dir, tool_limit=None, write_vars=True):
    """Acts on the script's "%! <directive> <argument>" lines; returns the exit code.

    print TEXT / stderr TEXT   a line on standard output / standard error
    var NAME JSON              a variable of the dump (__calivorn_vars__.json)
    vars-raw TEXT              the dump's whole text instead (for malformed dumps)
    bigvar NAME COUNT          a variable of the dump holding COUNT zeros, after the others, written as it goes
    figure NAME                a plot-scene file NAME in the work folder
    relink TARGET              renames the work folder to its name with ".moved" added and puts a link to
                               TARGET at its path; later files go to the current folder, wherever it is now
    sleep SECONDS              waits; past the tool's own limit the tool ends with exit code 3
    hang FILE                  starts a background sleep, writes the run mark (QV_RUN_MARK) that it and
                               the sleep carry in their environment to FILE, a line each, loops forever
    flood BYTES                that many bytes on standard output
    printenv NAME              NAME=<value> (or NAME unset) on standard output
    exit CODE                  the exit code (default 0)
    """
    with open(script, encoding="utf-8") as f:
        lines = f.read().splitlines()
    variables = {}
    big = []
    raw_vars = None
    code = 0
    for line in lines:
        line = line.strip()
        if not line.startswith("%!"):
            continue
        parts = line[2:].strip().split(" ", 1)
        op, arg = parts[0], (parts[1] if len(parts) > 1 else "")
        if op == "print":
            print(arg, flush=True)
        elif op == "stderr":
            print(arg, file=sys.stderr, flush=True)
        elif op == "var":
            name, value = arg.split(" ", 1)
            variables[name] = json.loads(value)
        elif op == "vars-raw":
            raw_vars = arg
        elif op == "bigvar":
            name, count = arg.split(" ", 1)
            big.append((name, int(count)))
        elif op == "figure":
            with open(os.path.join(work_dir, arg), "w", encoding="utf-8") as f:
                json.dump(PLOT_SCENE, f)
        elif op == "relink":
            os.rename(work_dir, work_dir + ".moved")
            os.symlink(arg, work_dir)
            work_dir = "."
        elif op == "sleep":
            seconds = float(arg)
            if tool_limit is not None and seconds >= tool_limit:
                time.sleep(tool_limit)
                return 3
            time.sleep(seconds)
        elif op == "hang":
            child = subprocess.Popen(["sh", "-c", 'echo "$QV_RUN_MARK"; exec sleep 300'], stdout=subprocess.PIPE)
            with open(arg, "w", encoding="utf-8") as f:
                f.write("%s\n%s" % (os.environ.get("QV_RUN_MARK", ""), child.stdout.readline().decode()))
            while True:
                time.sleep(0.05)
        elif op == "flood":
            left = int(arg)
            while left > 0:
                n = min(left, 1 << 20)
                sys.stdout.write("x" * n)
                left -= n
            sys.stdout.flush()
        elif op == "printenv":
            value = os.environ.get(arg)
            print("%s=%s" % (arg, value) if value is not None else "%s unset" % arg, flush=True)
        elif op == "exit":
            code = int(arg)
    if write_vars:
        with open(os.path.join(work_dir, "__calivorn_vars__.json"), "w", encoding="utf-8") as f:
            if raw_vars is not None:
                f.write(raw_vars)
            else:
                write_dump(f, variables, big)
    return code


def write_dump(f, variables, big):
    """The dump's JSON object: the variables, then each big one written in pieces."""
    text = json.dumps(variables)
    f.write(text[:-1])
    piece = ", ".join(["0"] * 65536)
    separator = ", " if variables else ""
    for name, count in big:
        f.write(separator + json.dumps(name) + ": [")
        separator = ", "
        left = count
        while left > 0:
            n = min(left, 65536)
            f.write(piece if n == 65536 else ", ".join(["0"] * n))
            left -= n
            if left:
                f.write(", ")
        f.write("]")
    f.write("}")
