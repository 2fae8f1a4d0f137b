# vexprobe.exe under Wine, COM1 of the prefix mapped onto a simulator: with no
# agent running, the first run starts one and the second run finds it at the
# other baud. The agent shares vexprobe's console, so its lines fall in
# between; each is written in one piece, so it can only fall between two of
# vexprobe's own writes, and is taken out once before the comparison.

# The C runtime writes standard output in text mode: every "\n" of a print
# format reaches the file as "\r\n" (and a format's own "\r\n" as "\r\r\n").
text_mode() { sed 's/$/\r/'; }

probe_starts_an_agent_then_finds_it_at_the_other_baud() {
  local folder="$work/probe" log="$work/probe.out" input="$work/probe.in" probe to_probe status=0
  start_simulator COM1 --address 5 || return 1
  mkdir -p "$folder"
  cp "$win_bin/vexprobe.exe" "$win_bin/vexhub.dll" "$folder/"
  mkfifo "$input"
  (cd "$folder" && exec timeout 120 wine vexprobe.exe) < "$input" > "$log" 2>&1 &
  probe=$!
  exec {to_probe}<> "$input"
  # Its line of input once it is waiting for it; then it ends with 0.
  wait_for_text "$log" "Agent(COM1, 9600) Thread ID: " 60 || status=1
  echo "any text" >&"$to_probe"
  exec {to_probe}>&-
  wait "$probe" || { echo "vexprobe ended with $?"; status=1; }

  local output
  output=$(cat "$log"; echo .)
  output=${output%.}
  printf '%s' "$output" | cat -A
  local agents
  agents=$(agent_linux_pids COM1)
  echo "agents for COM1: ${agents:-none}"
  [ "$(echo "$agents" | wc -w)" -eq 1 ] || { echo "exactly one agent must run"; status=1; }

  # The agent's lines: its start at 115200 and its trace of the query (address 0).
  local line query='QUERY: CLIENT=[0-9A-F]+,0'$'\r\n'
  for line in "hCom->Open success"$'\r\n' "Open ComPort=COM1,BaudRate=115200 ... ..."$'\r\r\n'; do
    [[ "$output" == *"$line"* ]] || { echo "agent line missing: $line"; status=1; }
    output=${output/"$line"/}
  done
  if [[ "$output" =~ $query ]]; then
    output=${output/"${BASH_REMATCH[0]}"/}
  else
    echo "agent line missing: QUERY: CLIENT=...,0"
    status=1
  fi
  # The first run's result is the new agent's main-thread id, in capitals.
  local first='Agent\(COM1, 115200\) Thread ID: 0x([1-9A-F][0-9A-F]*)'
  [[ "$output" =~ $first ]] || { echo "no thread id from the first run"; status=1; }
  local expected
  expected=$(text_mode <<EXPECTED; echo .
CreateToolhelp32Snapshot
CloseHandle
CreateProcess success
Agent(COM1, 115200) Thread ID: 0x${BASH_REMATCH[1]}

CreateToolhelp32Snapshot
Process: vexhub.dll
WAIT 1124 ... RESPONSE: 1,115200
CloseHandle
Agent(COM1, 9600) Thread ID: 0x0

EXPECTED
)
  expected=${expected%.}
  if [ "$output" != "$expected" ]; then
    echo "vexprobe's own lines differ:"
    diff <(printf '%s' "$expected" | cat -A) <(printf '%s' "$output" | cat -A)
    status=1
  fi

  # The agent lives on after vexprobe; this check ends it.
  [ -n "$agents" ] && kill -KILL $agents
  stop_simulator COM1
  return $status
}

check probe_starts_an_agent_then_finds_it_at_the_other_baud probe_starts_an_agent_then_finds_it_at_the_other_baud
