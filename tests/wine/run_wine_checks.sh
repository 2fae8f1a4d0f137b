#!/usr/bin/env bash
# Proves the Windows build under Wine, in a Wine prefix of its own:
#   tests/wine/run_wine_checks.sh BUILD_WIN32_DIR NATIVE_BUILD_DIR
# Each check prints PASS or FAIL; the last line counts them.
set -uo pipefail

win_bin=$(cd "$1/bin" && pwd)
win_tests=$(cd "$1/tests" && pwd)
native_bin=$(cd "$2/bin" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/vex-wine-XXXXXX)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no installer dialogs for .NET or the browser engine
work=$(mktemp -d /tmp/vex-wine-work-XXXXXX)

cleanup() {
  jobs -p | xargs -r kill 2>/dev/null
  wineserver -k 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WINEPREFIX" "$work"
}
trap cleanup EXIT

passed=0
failed=0
check() {  # check NAME COMMAND...
  local name=$1
  shift
  if "$@" > "$work/$name.log" 2>&1; then
    echo "PASS $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    sed 's/^/    /' "$work/$name.log" | tail -40
    failed=$((failed + 1))
  fi
}

# Waits until FILE contains TEXT, for at most SECONDS.
wait_for_text() {
  local file=$1 text=$2 seconds=$3
  for _ in $(seq $((seconds * 20))); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "no \"$text\" in $file within ${seconds}s:"
  cat "$file"
  return 1
}

# Maps COMn of the prefix onto a pseudo-terminal that a terminal simulator
# plays on; the simulator's log is $work/simulator-COMn.log.
declare -A simulator_pids
start_simulator() {  # start_simulator COMn SIMULATOR_OPTIONS...
  local port=$1
  shift
  local device="$WINEPREFIX/dosdevices/$(echo "$port" | tr 'A-Z' 'a-z')"
  "$native_bin/terminal_simulator" --link "$device" --exit-after-seconds 120 "$@" \
    > "$work/simulator-$port.log" 2>&1 &
  simulator_pids[$port]=$!
  wait_for_text "$work/simulator-$port.log" "READY" 10
}

# Ends COMn's simulator; the port is then missing from the prefix.
stop_simulator() {  # stop_simulator COMn
  local port=$1
  local device="$WINEPREFIX/dosdevices/$(echo "$port" | tr 'A-Z' 'a-z')"
  [ -n "${simulator_pids[$port]:-}" ] || return 0
  kill "${simulator_pids[$port]}" 2>/dev/null
  wait "${simulator_pids[$port]}" 2>/dev/null
  unset "simulator_pids[$port]"
  rm -f "$device"  # in case it had no time to remove its link
}

# The Linux process ids of this prefix's agents for COMn, one a line. Wine
# shows a process's Windows command line as its own; the Linux agents of other
# test runs and agents of other prefixes carry the same line, so the prefix in
# the environment decides.
agent_linux_pids() {  # agent_linux_pids COMn
  local pid
  for pid in $(pgrep -u "$(id -u)" -f "^vexhub\.dll $1 "); do
    tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
  return 0
}

timeout 120 wineboot -i > "$work/wineboot.log" 2>&1

for suite in channel_contract_test platform_conformance_test; do
  check "$suite" timeout 300 wine "$win_tests/$suite.exe"
done

for script in "$here"/checks/*.sh; do
  [ -e "$script" ] || continue
  # shellcheck source=/dev/null
  source "$script"
done

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
