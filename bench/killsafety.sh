#!/bin/bash
# SIGKILLs at random instants (200 by default) of a sampler counting traffic
# on a veth pair and of qvol-reg importing a file; after each: the store
# passes PRAGMA integrity_check, no day total went down, an import is whole
# or absent. Root only (network namespaces). Uses the build in build/.
#   bench/killsafety.sh [kills] [seed]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$src/build}
cmake --build "$build" -j2 --target tst_net_killsafety qvol-reg >/dev/null
export QVOL_KILLS=${1:-200}
[ -n "${2:-}" ] && export QVOL_KILL_SEED=$2
cd "$build"
exec env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 ./tests/tst_net_killsafety
