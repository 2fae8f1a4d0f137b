# The agent on COM5, which the prefix maps onto a pseudo-terminal.
agent_opens_a_mapped_com_port() {
  start_simulator COM5 --address 5 || return 1
  wine "$win_bin/vexhub.dll" COM5 9600 > "$work/agent-COM5.log" 2>&1 &
  local agent=$!
  wait_for_text "$work/agent-COM5.log" "Open ComPort=COM5,BaudRate=9600 ... ..." 30 || return 1
  grep -qF "hCom->Open success" "$work/agent-COM5.log" || return 1
  kill "$agent"
}

agent_ends_with_port_not_open_on_a_missing_port() {
  local status=0
  timeout 60 wine "$win_bin/vexhub.dll" COM9 9600 > "$work/agent-COM9.log" 2>&1 || status=$?
  cat "$work/agent-COM9.log"
  # -1111 as the low 8 bits that Wine hands back to Linux.
  [ "$status" -eq 169 ] && grep -qF "Handle Exception, Message:" "$work/agent-COM9.log"
}

check agent_opens_a_mapped_com_port agent_opens_a_mapped_com_port
check agent_ends_with_port_not_open_on_a_missing_port agent_ends_with_port_not_open_on_a_missing_port
