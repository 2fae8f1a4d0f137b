#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test: the native
# suites, again under the address, undefined-behaviour and thread sanitizers,
# the Debian packages, the benchmarks once briefly, the fuzz targets for 30 s
# each, the Windows build under Wine, and the Windows zip.
#
# Every native test runs in a scope of its own (tests/support/isolated_run.sh),
# so the suites run in parallel, and the slower checks run beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
started=$SECONDS
say() { echo "=== $* ($((SECONDS - started)) s)"; }

tools/install_dependencies.sh

# Tests of faults and sharing run their programs as an ordinary user. As root,
# make one, and let it reach the build folders through any closed folder above
# the checkout (search permission for it alone).
if ((EUID == 0)); then
  export VEX_TEST_USER=${VEX_TEST_USER:-vexuser}
  if ! id -u "$VEX_TEST_USER" > /dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$VEX_TEST_USER"
  fi
  # From the top down, so that only a folder closed itself gets the entry.
  dir=""
  IFS=/ read -ra parts <<< "${PWD#/}"
  for part in "${parts[@]}"; do
    dir+=/$part
    if ! setpriv --reuid="$VEX_TEST_USER" --regid="$(id -g "$VEX_TEST_USER")" --clear-groups \
      test -x "$dir"; then
      setfacl -m "u:$VEX_TEST_USER:x" "$dir"
      echo "$VEX_TEST_USER may now pass through $dir"
    fi
  done
fi

# The configurations are those of CMakePresets.json, so that a developer
# types the same names; every one fails on a compiler warning. (The release
# preset is left to developers: a fifth build would take CI's two cores too
# long.)
native_builds=(build build-asan build-tsan)
declare -A presets=(
  [build]=native
  [build-asan]=asan
  [build-tsan]=tsan
  [build-win32]=win32
)

say "configure"
for dir in "${native_builds[@]}" build-win32; do
  cmake --preset "${presets[$dir]}" > /dev/null
done

# The builds at once, sharing the cores: no single build keeps them all busy
# to its end (long links, the sanitizer builds' slow units).
all_builds=("${native_builds[@]}" build-win32)
say "build ${all_builds[*]}"
share=$(((jobs + 1) / 2))
build_pids=()
for dir in "${all_builds[@]}"; do
  cmake --build "$dir" -j "$share" > "$dir/build.log" 2>&1 &
  build_pids+=($!)
done
build_failed=0
for i in "${!all_builds[@]}"; do
  if ! wait "${build_pids[$i]}"; then
    echo "--- ${all_builds[$i]} failed to build:"
    tail -60 "${all_builds[$i]}/build.log"
    build_failed=1
  fi
done
((build_failed == 0)) || exit 1

# Checks that wait far more than they compute run beside the native suites,
# their reports shown when they end: the Debian
# packages (built from build, their demo run as an ordinary user), every
# benchmark once, briefly (that they run, not how fast), the Windows zip, and
# the fuzz targets (a clang build of their own). The Windows build under Wine
# runs last, alone: on a busy machine the installer's window does not come up
# under Wine within its checks' waits, and every later installer check fails.
side_names=(package benchmarks zip fuzz)
scope="bash tests/support/isolated_run.sh --"
declare -A side_checks=(
  [package]="$scope tools/check_package.sh build"
  [benchmarks]="$scope tools/run_bench.sh --smoke build"
  [zip]="$scope tests/win/check_zip.sh build-win32"
  [fuzz]="$scope tools/run_fuzz.sh --build build-fuzz 30"
)
declare -A side_pids=()
for name in "${side_names[@]}"; do
  # shellcheck disable=SC2086  # the command is words
  ${side_checks[$name]} > "build/side-$name.log" 2>&1 &
  side_pids[$name]=$!
done
say "${side_names[*]} (beside the native suites)"
trap 'kill "${side_pids[@]}" 2> /dev/null || true' EXIT

failed=()
# Most cases wait on lines and time-outs rather than compute: more at once
# than cores. The plain build's suite holds a soak minutes long, which waits
# too: it runs beside the sanitizer builds' suites, its report shown at its end.
ctest_jobs=$((jobs * 2))
ctest --preset "${presets[build]}" -j "$ctest_jobs" > build/ctest.log 2>&1 &
native_pid=$!
trap 'kill "${side_pids[@]}" "$native_pid" 2> /dev/null || true' EXIT
say "build (beside the sanitizer builds' suites)"
for dir in build-asan build-tsan; do
  say "$dir"
  ctest --preset "${presets[$dir]}" -j "$ctest_jobs" || failed+=("$dir")
done
wait "$native_pid" || failed+=(build)
say "build"
cat build/ctest.log

for name in "${side_names[@]}"; do
  wait "${side_pids[$name]}" || failed+=("$name")
  say "$name"
  cat "build/side-$name.log"
done
trap - EXIT

# Outside a scope: their Windows processes are out of the native cases' sight.
say "wine"
tests/wine/run_wine_checks.sh build-win32 build || failed+=(wine)

say "done"
if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
