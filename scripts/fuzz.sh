#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan + UBSan) in a build directory of their
# own and runs each on its seed corpus for a while; a crash or a failed check
# fails the script and leaves the input under <build>/artifacts/.
#
#   scripts/fuzz.sh [seconds per target] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
build=${KESTOVAL_FUZZ_BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTOVAL_FUZZ=ON \
  -DKESTOVAL_BUILD_CLIENT=OFF -DKESTOVAL_BUILD_TESTS=OFF -DKESTOVAL_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" --target kestoval_fuzzers -j "${KESTOVAL_JOBS:-$(nproc)}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

mkdir -p "$build/artifacts"
failed=()
for t in "${targets[@]}"; do
  # New inputs go to a scratch directory: the seeds in the tree stay as they are.
  work=$(mktemp -d)
  log="$build/artifacts/$t.log"
  if "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/artifacts/$t-" "$work" "tests/fuzz/corpus/$t" > "$log" 2>&1; then
    echo "$t: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -1)"
  else
    echo "$t: FAILED"
    tail -40 "$log"
    failed+=("$t")
  fi
  rm -rf "$work"
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz targets that failed: ${failed[*]}"; exit 1; }
