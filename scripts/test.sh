#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
bash scripts/build.sh
cd build
# The Debian package, whose contents a test checks.
cpack -G DEB > cpack.log 2>&1 || { cat cpack.log; exit 1; }
ctest --output-on-failure -j "$(nproc)"
