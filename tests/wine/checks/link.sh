# vexlink.dll loaded by a stand-in host (tests/win/win_test_host.exe) that has
# the library and the agent beside it, as the host application's folder has:
# every entry point by ordinal and by name, a framed exchange with terminal 5
# on COM3, a raw round trip on COM4, the agents' own end after the close, and
# reconnection on COM6 after the agent has been killed. Ports above COM9 (which
# Windows opens only as \\.\COMn) work under either name: the exchange on
# COM12 to COM15, and one agent for COM16 shared by both names.

# The host's folder: the host program with vexlink.dll and vexhub.dll.
host_folder() {
  local folder="$work/host"
  if [ ! -d "$folder" ]; then
    mkdir -p "$folder"
    cp "$win_tests/win_test_host.exe" "$win_bin/vexlink.dll" "$win_bin/vexhub.dll" "$folder/"
  fi
  echo "$folder"
}

# Runs the host with the given arguments in its folder; no step may fail.
run_host() {  # run_host LOG ARGUMENTS...
  local log=$1 status=0
  shift
  (cd "$(host_folder)" && exec timeout 120 wine win_test_host.exe "$@") > "$log" 2>&1 || status=$?
  cat "$log"
  [ "$status" -eq 0 ] && ! grep -q '^FAIL' "$log"
}

# Kills COMn's agent from the Linux side, as a crash would end it: no orderly
# end inside Wine.
kill_agent() {  # kill_agent COMn
  local agents
  agents=$(agent_linux_pids "$1")
  [ "$(echo "$agents" | wc -w)" -eq 1 ] || { echo "not one agent for $1: ${agents:-none}"; return 1; }
  kill -KILL $agents
}

link_entry_points_by_ordinal_and_name() {
  run_host "$work/host-exports.log" exports
}

link_exchange_through_the_entry_points() {
  start_simulator COM3 --address 5 || return 1
  start_simulator COM4 --raw || return 1
  run_host "$work/host-exchange.log" exchange COM3 COM4 || return 1
  # On the line: exactly the one frame for terminal 5, and the raw bytes.
  exchange_on_the_line COM3 COM4
  local status=$?
  stop_simulator COM3
  stop_simulator COM4
  return $status
}

# The exchange's line checks for a framed port and a raw port.
exchange_on_the_line() {  # exchange_on_the_line FRAMED_COMn RAW_COMn
  echo "--- $1"; cat "$work/simulator-$1.log"
  echo "--- $2"; cat "$work/simulator-$2.log"
  [ "$(grep -cE ' RX' "$work/simulator-$1.log")" -eq 1 ] &&
    grep -qE ' RX 05 05 81 7E 03 00 B2 19 61 62 63( \(|$)' "$work/simulator-$1.log" &&
    [ "$(grep -cE ' RX' "$work/simulator-$2.log")" -eq 1 ] &&
    grep -qE ' RX 01 02 81 7E$' "$work/simulator-$2.log"
}

# The whole exchange with the framed port named bare and the raw one with the
# device prefix, then the other way round.
link_exchange_on_ports_above_com9_under_both_names() {
  local status=0
  start_simulator COM12 --address 5 || return 1
  start_simulator COM13 --raw || return 1
  run_host "$work/host-exchange-12.log" exchange COM12 '\\.\COM13' || status=1
  exchange_on_the_line COM12 COM13 || status=1
  stop_simulator COM12
  stop_simulator COM13
  start_simulator COM14 --address 5 || return 1
  start_simulator COM15 --raw || return 1
  run_host "$work/host-exchange-14.log" exchange '\\.\COM14' com15 || status=1
  exchange_on_the_line COM14 COM15 || status=1
  stop_simulator COM14
  stop_simulator COM15
  return $status
}

link_agent_for_com16_serves_both_names() {
  local status=0
  start_simulator COM16 --address 5,8 || return 1
  run_host "$work/host-share.log" share COM16 '\\.\COM16' || status=1
  echo "--- COM16"; cat "$work/simulator-COM16.log"
  stop_simulator COM16
  return $status
}

link_reconnects_after_the_agent_is_killed() {
  local log="$work/host-reconnect.log" input="$work/host-reconnect.in" host to_host status=0
  start_simulator COM6 --address 7 || return 1
  mkfifo "$input"
  (cd "$(host_folder)" && exec timeout 120 wine win_test_host.exe reconnect COM6) < "$input" > "$log" 2>&1 &
  host=$!
  exec {to_host}<> "$input"

  # 1. The agent is killed.
  wait_for_text "$log" "note await kill " 60 || status=1
  if [ "$status" -eq 0 ]; then
    kill_agent COM6 || status=1
    echo go >&"$to_host"
  fi
  # 2. Killed with the port gone: the reconnection cannot start an agent.
  [ "$status" -eq 0 ] && { wait_for_text "$log" "note await kill-and-unplug " 60 || status=1; }
  if [ "$status" -eq 0 ]; then
    stop_simulator COM6
    kill_agent COM6 || status=1
    echo go >&"$to_host"
  fi
  # 3. The port is back.
  [ "$status" -eq 0 ] && { wait_for_text "$log" "note await replug " 60 || status=1; }
  if [ "$status" -eq 0 ]; then
    start_simulator COM6 --address 7 || status=1
    echo go >&"$to_host"
  fi
  exec {to_host}>&-  # a host still waiting for its go-ahead ends at once
  wait "$host" || status=1
  cat "$log"
  echo "--- COM6"; cat "$work/simulator-COM6.log"
  stop_simulator COM6
  [ "$status" -eq 0 ] && ! grep -q '^FAIL' "$log"
}

check link_entry_points_by_ordinal_and_name link_entry_points_by_ordinal_and_name
check link_exchange_through_the_entry_points link_exchange_through_the_entry_points
check link_exchange_on_ports_above_com9_under_both_names link_exchange_on_ports_above_com9_under_both_names
check link_agent_for_com16_serves_both_names link_agent_for_com16_serves_both_names
check link_reconnects_after_the_agent_is_killed link_reconnects_after_the_agent_is_killed
