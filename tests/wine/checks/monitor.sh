# vexmon.exe under Wine watching COM7 while the stand-in host makes its framed
# exchange there: it waits for the agent (found by the process list and its
# command line), shows the request the host left in the send slot and the
# terminal's reply as frames, and lets the region go when the agent ends.

monitor_shows_an_exchange_and_lets_the_ended_agent_go() {
  local log="$work/monitor.log" monitor status=0
  start_simulator COM7 --address 5 || return 1
  start_simulator COM8 --raw || return 1
  (cd "$(host_folder)" && exec timeout 120 wine "$win_bin/vexmon.exe" --exit-after-seconds 60 COM7) \
    > "$log" 2>&1 &
  monitor=$!
  wait_for_text "$log" "none running for COM7" 60 || status=1
  run_host "$work/host-monitored.log" exchange COM7 COM8 > /dev/null || { echo "the exchange failed"; status=1; }
  wait_for_text "$log" "ended, region let go" 30 || status=1
  kill "$monitor" 2>/dev/null
  wait "$monitor" 2>/dev/null
  cat "$log"
  local frame='frame address 5, 3 bytes, checksum good: 05 05 81 7E 03 00 B2 19 \| 61 62 63 "abc"'
  grep -qE " TX $frame" "$log" || { echo "no TX line of the request"; status=1; }
  grep -qE " RX $frame" "$log" || { echo "no RX line of the reply"; status=1; }
  stop_simulator COM7
  stop_simulator COM8
  return $status
}

check monitor_shows_an_exchange_and_lets_the_ended_agent_go monitor_shows_an_exchange_and_lets_the_ended_agent_go
