#!/usr/bin/env bash
# Installs what is missing, builds the program and qvol-reg (not the tests
# and benchmarks: scripts/test.sh builds those), lets the program send ICMP
# echo requests without root (as Debian does for ping) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
bash scripts/build.sh --target quorvane-ostrelink --target qvol-reg
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
"${sudo[@]}" setcap cap_net_raw+ep build/quorvane-ostrelink || echo "setcap failed: the probe falls back to the system's ping"
exec build/quorvane-ostrelink
