#!/bin/bash
# SIGKILLs at random instants (200 by default) of a sampler counting traffic
# on a veth pair, of qvol-reg importing a file and of a store's page-size
# rebuild; after each: the store passes PRAGMA integrity_check, no day total
# went down, the sampler lost no committed octets, an import is whole or
# absent, a rebuilt store is whole and opens. Root only (network
# namespaces). Uses the build in build/.
#   bench/killsafety.sh [kills] [seed]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$src/build}
cmake --build "$build" -j2 --target tst_net_killsafety qvol-reg >/dev/null
export QVOL_KILLS=${1:-200}
# 200 kills of each kind take longer than QtTest's default 5 minutes.
export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-3600000}
[ -n "${2:-}" ] && export QVOL_KILL_SEED=$2
cd "$build"
exec env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 ./tests/tst_net_killsafety
