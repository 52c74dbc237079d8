#!/usr/bin/env bash
# Configures and builds into ./build: everything, or with --target NAME
# (repeatable) only those targets and what they need. Other arguments go to
# cmake's configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
configure=()
while [ $# -gt 0 ]; do
  case $1 in
    --target) targets+=(--target "${2:?--target needs a name}"); shift ;;
    *) configure+=("$1") ;;
  esac
  shift
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}"
cmake --build build -j "$(nproc)" "${targets[@]}"
