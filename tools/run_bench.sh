#!/usr/bin/env bash
# Builds and runs the benchmarks and prints one table: each measure of ours,
# its reference measured in the same run, their ratio and the goal, unpinned
# and with every process pinned to one core, medians of several repetitions.
#
# usage: tools/run_bench.sh [--smoke] [--reps N] [--baseline COMMIT] [BUILD_DIR]
#   --smoke            every benchmark once, briefly (no figures to go by)
#   --reps N           repetitions per figure (default 5)
#   --baseline COMMIT  also build COMMIT (with these benchmarks) and measure
#                      it in the same run, in the columns "then"
#   BUILD_DIR          the build to measure (default build)
# VEX_BENCH_CPU picks the core of the pinned runs (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

smoke=0
reps=5
baseline=""
build=build
while (($#)); do
  case $1 in
    --smoke) smoke=1; reps=1 ;;
    --reps) reps=$2; shift ;;
    --baseline) baseline=$2; shift ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) build=$1 ;;
  esac
  shift
done
cpu=${VEX_BENCH_CPU:-1}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
cmake --build "$build" > /dev/null

then_build=""
if [[ -n "$baseline" ]]; then
  # The commit's own sources, with today's benchmarks added to them.
  then_build=$root/build-bench-baseline
  rm -rf "$then_build/src"
  mkdir -p "$then_build/src"
  git archive "$baseline" | tar -x -C "$then_build/src"
  rm -rf "$then_build/src/bench"
  cp -r bench "$then_build/src/bench"
  grep -q 'add_subdirectory(bench)' "$then_build/src/CMakeLists.txt" ||
    echo 'add_subdirectory(bench)' >> "$then_build/src/CMakeLists.txt"
  cmake -S "$then_build/src" -B "$then_build/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEX_BUILD_TESTS=OFF > /dev/null
  cmake --build "$then_build/build" > /dev/null
  then_build=$then_build/build
fi

if ((smoke)); then
  trips=300; exchanges=3; paced_exchanges=2; load_s=0.3; micro_time=0.01
else
  trips=20000; exchanges=40; paced_exchanges=15; load_s=3; micro_time=0.3
fi
simulator=$root/$build/bin/terminal_simulator

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# runs NAME CMD...: runs CMD reps times, keeping every output under NAME.
runs() {
  local name=$1
  shift
  local i
  : > "$scratch/$name"
  for ((i = 0; i < reps; i++)); do "$@" >> "$scratch/$name"; done
}

# median NAME KEY: the median of KEY's values in NAME's runs.
median() {
  awk -v k="$2" '$1 == k { print $2 }' "$scratch/$1" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# micro BUILD NAME [PREFIX...]: nanoseconds per call of one micro-benchmark (median).
micro() {
  local dir=$1 name=$2
  shift 2
  "$@" "$dir/bench/micro_bench" --benchmark_filter="^$name\$" --benchmark_min_time="$micro_time" \
    --benchmark_repetitions="$((reps < 2 ? 2 : reps))" --benchmark_format=csv 2> /dev/null |
    awk -F, -v n="\"${name}_median\"" '$1 == n { printf "%.1f\n", $3 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a" || a == "" || b == "" || b + 0 == 0) print "n/a"; else printf "%.2f\n", a / b }'; }

rows=()
row() { rows+=("$(printf '%s|%s|%s|%s|%s|%s|%s|%s' "$@")"); }

# each NAME CMD_OURS... : runs ours as NAME and, with a baseline, the same
# command on the baseline build as NAME.then (the word @B@ stands for the build).
each() {
  local name=$1
  shift
  local args=("$@")
  runs "$name" "${args[@]//@B@/$root/$build}"
  : > "$scratch/$name.then"
  [[ -n $then_build ]] && runs "$name.then" "${args[@]//@B@/$then_build}"
  return 0
}

# line LABEL PIN NAME KEY REFNAME REFKEY REFTEXT GOAL
line() {
  local ours ref thenv
  ours=$(median "$3" "$4")
  thenv=$(median "$3.then" "$4")
  if [[ -n $5 ]]; then
    ref=$(median "$5" "$6")
    row "$1" "$2" "$ours" "$ref $7" "$(ratio "$ours" "$ref")" "$8" "$thenv" "$(ratio "$thenv" "$ref")"
  else
    row "$1" "$2" "$ours" "" "" "$8" "$thenv" ""
  fi
}

measure() {  # measure PIN_LABEL PREFIX...
  local label=$1
  shift
  local pin=("$@")
  local b=$root/$build ours ref thenv

  runs datagram "${pin[@]}" "$b/bench/datagram_round_trip" "$trips"
  each channel "${pin[@]}" @B@/bench/channel_round_trip "$trips"
  line "channel round trip (us)" "$label" channel round_trip_us datagram round_trip_us datagram "<= 1.2x"

  ref=$(micro "$b" BareWrite "${pin[@]}")
  ours=$(micro "$b" Post "${pin[@]}")
  thenv=n/a; [[ -n $then_build ]] && thenv=$(micro "$then_build" Post "${pin[@]}")
  row "poster's cost of one post (ns)" "$label" "${ours:-n/a}" "${ref:-n/a} bare write" \
    "$(ratio "${ours:-n/a}" "${ref:-n/a}")" "<= 3x" "${thenv:-n/a}" "$(ratio "${thenv:-n/a}" "${ref:-n/a}")"

  runs direct "${pin[@]}" "$b/bench/exchange" direct "$b/bin" "$simulator" "$exchanges"
  each exchange "${pin[@]}" @B@/bench/exchange library @B@/bin "$simulator" "$exchanges"
  line "framed exchange at 115200, p50 (ms)" "$label" exchange p50_ms direct p50_ms "direct" "<= 1 ms"
  line "framed exchange at 115200, p95 (ms)" "$label" exchange p95_ms direct p95_ms "direct" "<= 5 ms"
  # At 9600 with the reply paced at the line's byte time: the direct program
  # takes the line time, which ours should come within 2 ms of.
  runs direct9600 "${pin[@]}" "$b/bench/exchange" direct "$b/bin" "$simulator" "$paced_exchanges" 9600 paced
  each exchange9600 "${pin[@]}" @B@/bench/exchange library @B@/bin "$simulator" "$paced_exchanges" 9600 paced
  line "framed exchange at 9600, paced reply, p50 (ms)" "$label" exchange9600 p50_ms direct9600 p50_ms "direct" "direct + 2 ms"

  runs bare "${pin[@]}" "$b/bench/agent_load" bare "$load_s"
  each pump1 "${pin[@]}" @B@/bench/agent_load pump 1 "$load_s" @B@/bin
  each pump255 "${pin[@]}" @B@/bench/agent_load pump 255 "$load_s" @B@/bin
  line "receive pump, 1 client (MB/s)" "$label" pump1 mb_per_s bare mb_per_s "bare reader" ">= 0.8x"
  line "receive pump, 255 clients (MB/s)" "$label" pump255 mb_per_s bare mb_per_s "bare reader" ">= 1 MB/s"
  line "agent's CPU, pumping for 255 clients (%)" "$label" pump255 agent_cpu_percent "" "" "" "< 100 %"

  each idle "${pin[@]}" @B@/bench/agent_load idle 255 "$load_s" @B@/bin
  line "idle, 255 clients: agent's CPU (%)" "$label" idle agent_cpu_percent "" "" "" "0 %"
  line "idle, 255 clients: resident beyond region (kB)" "$label" idle resident_beyond_region_kb "" "" "" "<= 4096 kB"

  runs reachable "${pin[@]}" "$b/bench/cold_start" agent "$b/bin"
  each cold "${pin[@]}" @B@/bench/cold_start library @B@/bin
  line "EMBUDP_INIT, no agent running (ms)" "$label" cold ms reachable ms "agent reachable" "<= 100 ms"
}

measure unpinned env
measure "pinned (cpu $cpu)" taskset -c "$cpu"

b=$root/$build
for name in BuildFrame/3 BuildFrame/1120 Checksum/11 Checksum/1128; do
  ours=$(micro "$b" "$name")
  thenv=n/a; [[ -n $then_build ]] && thenv=$(micro "$then_build" "$name")
  row "micro: $name (ns)" unpinned "${ours:-n/a}" "" "" "" "${thenv:-n/a}" ""
done

((smoke)) && echo "(smoke run: one brief repetition each; the figures mean nothing)"
{
  echo "measure|pinning|ours|reference (same run)|ratio|goal|then|then's ratio"
  printf '%s\n' "${rows[@]}"
} | awk -F'|' '
  { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } n = NR; f = NF }
  END {
    for (r = 1; r <= n; r++) {
      line = "| "
      for (i = 1; i <= f; i++) line = line sprintf("%-" w[i] "s | ", cell[r, i])
      print line
      if (r == 1) { line = "|"; for (i = 1; i <= f; i++) { s = ""; for (j = 0; j < w[i] + 2; j++) s = s "-"; line = line s "|" } print line }
    }
  }'
