#!/usr/bin/env bash
# The text builtins beside Python in one run: builds the C++ benchmark, runs it and the same work
# in Debian's python3 (% formatting, repr, float, str, casefold, split, join) row after row, both
# pinned to one core, three rounds, and prints median milliseconds, our ratio to Python's and the
# goals of goals.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."

source bench/support/numpy_side_by_side.sh
numpy_side_by_side_interleaved marvex_strings 3 3

side_by_side_table bench/marvex_strings/goals.txt
