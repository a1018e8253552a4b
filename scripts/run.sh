#!/usr/bin/env bash
# Installs what is missing, builds the program (and the front end it embeds), and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== installing what is missing"
bash scripts/install-deps.sh
bash scripts/build.sh
echo "== starting"
exec build/app/quorvel "$@"
