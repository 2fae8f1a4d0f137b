#!/usr/bin/env bash
# Runs every libFuzzer program of a VEX_FUZZ build for a bounded time, side by
# side, each from the seed corpus in tests/fuzz/corpus/ and the inputs in
# tests/fuzz/regressions/ (both left as they are: what the fuzzer finds goes
# to a scratch corpus). A finding fails the run; its input is kept under
# BUILD_DIR/fuzz-findings/ and belongs, once mended, in
# tests/fuzz/regressions/<target>/.
#   tools/run_fuzz.sh [--build] BUILD_DIR [SECONDS]
# --build first configures BUILD_DIR with clang (address and undefined-
# behaviour sanitizers, VEX_FUZZ) and builds the fuzz programs alone.
set -euo pipefail
cd "$(dirname "$0")/.."
make_build=0
if [[ ${1:-} == --build ]]; then
  make_build=1
  shift
fi
build=$1
seconds=${2:-30}
if ((make_build)); then
  mkdir -p "$build"
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEX_SANITIZE=address,undefined -DVEX_FUZZ=ON > "$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
  cmake --build "$build" --target vex_fuzz_targets > "$build/build.log" 2>&1 ||
    { tail -60 "$build/build.log"; exit 1; }
fi
findings="$build/fuzz-findings"
mkdir -p "$findings"

pids=()
names=()
for program in "$build"/fuzz/fuzz_*; do
  name=${program##*/fuzz_}
  scratch="$build/fuzz-scratch/$name"
  rm -rf "$scratch" && mkdir -p "$scratch" "tests/fuzz/regressions/$name"
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$scratch" "tests/fuzz/corpus/$name" \
    "tests/fuzz/regressions/$name" > "$build/fuzz-$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-${names[$i]}.log" | grep -o '[0-9]*$') inputs in ${seconds} s, no finding"
  else
    failed=1
    echo "fuzz ${names[$i]}: FINDING (see $build/fuzz-${names[$i]}.log)"
    tail -n 30 "$build/fuzz-${names[$i]}.log"
  fi
done
ls "$findings"/* 2>/dev/null || true
exit $failed
