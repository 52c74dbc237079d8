#!/bin/bash
# Fuzzes the registration-entries reader with libFuzzer for SECONDS (600 by
# default): builds bench/fuzz in build-fuzz/ with clang, seeds the corpus
# from the shared test files and the tests' own, and keeps the grown corpus
# in build-fuzz/corpus-regfile and any crash in build-fuzz/artifacts/.
#   bench/fuzz-regfile.sh [seconds]
set -euo pipefail
seconds=${1:-600}
src=$(cd "$(dirname "$0")/.." && pwd)
build=$src/build-fuzz

if ! command -v clang++ >/dev/null || [ ! -d /usr/lib/llvm-14/lib/clang ] ||
   ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "clang with libFuzzer is missing: apt-get install clang libclang-rt-14-dev" >&2
    exit 1
  fi
  apt-get install -y --no-install-recommends clang libclang-rt-14-dev
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DQVOL_FUZZ=ON -DQVOL_BUILD_TESTS=OFF -DQVOL_BUILD_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j2 --target fuzz_regfile

corpus=$build/corpus-regfile
mkdir -p "$corpus" "$build/artifacts"
seeds=("$src"/tests/data/*.reg "$src"/tests/data/*.qvolstat)
[ -d "$src/../shared/testdata/reg" ] && seeds+=("$src"/../shared/testdata/reg/*.reg)
[ -d /work/shared/testdata/reg ] && seeds+=(/work/shared/testdata/reg/*.reg)
cp -n "${seeds[@]}" "$corpus"/ 2>/dev/null || true

# -max_len above the largest seed; -rss_limit_mb catches unbounded memory,
# -timeout a hang on one input.
exec "$build/bench/fuzz/fuzz_regfile" "$corpus" -max_len=65536 -rss_limit_mb=1024 -timeout=10 \
  -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/"
