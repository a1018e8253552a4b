#!/usr/bin/env python3
"""Builds a course package from a course folder.

    examples/build_package.py [COURSE_DIR] [OUT_DIR]

COURSE_DIR (default: examples/sample-course) holds manifest.json and the course's files; the package
OUT_DIR/<course id>.zip (default OUT_DIR: build/examples) holds them under one top folder named by
the manifest's "id", as the importer expects. Entries are sorted and carry a fixed time, so the same
sources give the same bytes. Prints the package's path.
"""
import json
import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED_TIME = (2024, 1, 1, 0, 0, 0)
SKIPPED = {".venv", "__pycache__", "uv.lock", ".DS_Store"}


def course_files(course_dir):
    for root, dirs, files in os.walk(course_dir):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED)
        for name in sorted(files):
            if name not in SKIPPED:
                path = os.path.join(root, name)
                yield path, os.path.relpath(path, course_dir).replace(os.sep, "/")


def build(course_dir, out_dir):
    with open(os.path.join(course_dir, "manifest.json"), encoding="utf-8") as f:
        course_id = json.load(f)["id"]
    if not course_id or "/" in course_id or "\\" in course_id or course_id in (".", ".."):
        raise SystemExit("the manifest's id cannot name a folder: %r" % course_id)
    os.makedirs(out_dir, exist_ok=True)
    package = os.path.join(out_dir, course_id + ".zip")
    with zipfile.ZipFile(package + ".part", "w", compression=zipfile.ZIP_DEFLATED) as z:
        for path, name in course_files(course_dir):
            entry = zipfile.ZipInfo(course_id + "/" + name, FIXED_TIME)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            with open(path, "rb") as f:
                z.writestr(entry, f.read())
    os.replace(package + ".part", package)
    return package


def main(argv):
    course_dir = argv[1] if len(argv) > 1 else os.path.join(HERE, "sample-course")
    out_dir = argv[2] if len(argv) > 2 else os.path.join(HERE, "..", "build", "examples")
    print(os.path.normpath(build(course_dir, out_dir)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
