# The Python side of the folder benchmark: os.scandir, glob.glob, shutil.copytree and shutil.move
# over the same trees in a private temporary folder. Prints "<case> <what> <median ms>" lines.
import glob
import os
import shutil
import statistics
import sys
import tempfile
import time

REPEATS = int(sys.argv[1]) if len(sys.argv) > 1 else 5


def median_ms(fn, repeats=REPEATS, between=None):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append((time.perf_counter() - t0) * 1e3)
        if between:
            between()
    return statistics.median(times)


root = tempfile.mkdtemp(prefix="qv-folders-py-")
try:
    flat = os.path.join(root, "flat")
    os.makedirs(flat)
    for i in range(100000):
        with open(os.path.join(flat, f"file{i}.dat"), "w") as f:
            f.write("0123456789abcdef")
    folders = os.path.join(root, "folders")
    for i in range(10000):
        d = os.path.join(folders, f"d{i}")
        os.makedirs(d)
        with open(os.path.join(d, "f.txt"), "w") as f:
            f.write("x")
    tree = os.path.join(root, "tree")
    for d in range(100):
        sub = os.path.join(tree, f"sub{d}")
        os.makedirs(sub)
        for i in range(1000):
            with open(os.path.join(sub, f"f{i}.txt"), "w") as f:
                f.write("small file body\n")

    def scandir_stat():
        return [(e.name, e.stat()) for e in os.scandir(flat)]

    def scandir_names():
        return sorted((e.name + "/" if e.is_dir() else e.name for e in os.scandir(flat)), key=str.lower)

    def glob_stat():
        return [(m, os.lstat(m)) for m in glob.glob(os.path.join(folders, "*", "f.txt"))]

    copy = os.path.join(root, "copy")
    moved = os.path.join(root, "moved")

    def move_there_and_back():
        shutil.move(tree, moved)
        shutil.move(moved, tree)

    print("BM_dir_files", "os.scandir+stat", median_ms(scandir_stat))
    print("BM_ls_files", "os.scandir", median_ms(scandir_names))
    print("BM_dir_wildcard", "glob.glob+lstat", median_ms(glob_stat))
    print("BM_copyfile_tree", "shutil.copytree",
          median_ms(lambda: shutil.copytree(tree, copy), 3, lambda: shutil.rmtree(copy)))
    print("BM_movefile_tree", "shutil.move", median_ms(move_there_and_back, 50))
finally:
    shutil.rmtree(root)
