#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ ! -x build/app/quorvel ]; then
  echo "The application is not part of this build yet; the libraries and their tests are."
  exit 0
fi
exec build/app/quorvel "$@"
