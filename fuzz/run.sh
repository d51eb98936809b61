#!/usr/bin/env bash
# Builds the wire-decoder fuzz target with clang (libFuzzer, AddressSanitizer, UBSan) and runs it
# for SECONDS seconds (default 60) from the built-in seeds and the wire corpus's calls. Exits non-zero when the fuzzer finds a
# crash, and then leaves the input that caused it in the build folder (crash-*).
#   fuzz/run.sh [SECONDS]      BUILD_FUZZ=dir to move the build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=${BUILD_FUZZ:-build-fuzz}
clangxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$clangxx" ]; then
  echo "fuzz/run.sh: clang++ is missing (scripts/install-deps.sh installs clang-14)" >&2
  exit 1
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" -DDADAZ_SANITIZE=ON \
  -DDADAZ_BUILD_TESTS=OFF -DDADAZ_BUILD_BENCHMARKS=OFF -DDADAZ_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$dir" --target dadaz_wire_fuzz dadaz_wire_fuzz_replay
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
"$dir/fuzz/dadaz_wire_fuzz_replay" --write-seeds "$corpus"
# The requests and replies of the wire conformance corpus seed it too.
for seed in tests/wire/cases/request_*.bin tests/wire/cases/reply*.bin; do cp "$seed" "$corpus/wire-$(basename "$seed")"; done
cd "$dir"
./fuzz/dadaz_wire_fuzz -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
