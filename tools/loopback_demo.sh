#!/usr/bin/env bash
# The loopback demo: a terminal simulator plays terminal 5 on a pseudo-terminal
# mapped as COM3; a host exerciser loads libvexlink.so by name, which starts
# the agent on demand; the host sends "abc" to terminal 5 and reads the reply,
# makes a raw round trip, and closes its handle, after which the agent ends
# by itself. The bytes on the wire are shown as they pass, then the calls the
# host made.
#
# With --network (rfc2217, the default, or tcp) the terminal sits behind a
# serial device server instead: a ser2net of the demo's own listens on
# 127.0.0.1, its serial side the simulator's pseudo-terminal, and COM3 in the
# port map is a link whose text is the server's address
# (rfc2217://127.0.0.1:PORT or tcp://127.0.0.1:PORT).
#
# usage: tools/loopback_demo.sh [--network [rfc2217|tcp]] [BIN_FOLDER]   (default build/bin)
set -euo pipefail
network=""
if [[ "${1:-}" == "--network" ]]; then
  shift
  network=rfc2217
  if [[ "${1:-}" == "rfc2217" || "${1:-}" == "tcp" ]]; then
    network=$1
    shift
  fi
fi
bin=$(cd "${1:-build/bin}" && pwd)
work=$(mktemp -d)
simulator=""
exerciser=""
follower=""
server=""
agent_pids() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    [[ "$(readlink "$exe" 2>/dev/null)" == "$work/vexhub.dll" ]] && basename "$(dirname "$exe")"
  done
  return 0
}
cleanup() {
  local pid
  for pid in $exerciser $simulator $follower $server $(agent_pids); do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The host's folder holds the library and the agent, as on Windows.
cp "$bin/vexhub.dll" "$bin/libvexlink.so" "$bin/host_exerciser" "$work/"
line="$work/ports/COM3"
[[ -n "$network" ]] && line="$work/line"
"$bin/terminal_simulator" --link "$line" --address 5 --exit-after-seconds 60 \
  > "$work/wire.log" &
simulator=$!
for _ in $(seq 200); do grep -q '^READY' "$work/wire.log" 2>/dev/null && break; sleep 0.05; done
grep -q '^READY' "$work/wire.log" || { echo "the terminal simulator did not start" >&2; exit 1; }

listening() { ss -Hltn "sport = :$1" 2>/dev/null | grep -q .; }
if [[ -n "$network" ]]; then
  port=""
  for _ in $(seq 50); do
    candidate=$((20000 + RANDOM % 40000))
    listening "$candidate" || { port=$candidate; break; }
  done
  [[ -n "$port" ]] || { echo "no free TCP port found" >&2; exit 1; }
  accepter="tcp,127.0.0.1,$port"
  [[ "$network" == rfc2217 ]] && accepter="telnet(rfc2217),$accepter"
  printf 'connection: &demo\n  accepter: %s\n  connector: serialdev,%s,9600n81,local\n' \
    "$accepter" "$line" > "$work/ser2net.yaml"
  # Foreground, no lock files in the system's folders, a pid file of its own.
  /usr/sbin/ser2net -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" > "$work/ser2net.log" 2>&1 &
  server=$!
  for _ in $(seq 200); do listening "$port" && break; sleep 0.05; done
  listening "$port" || { echo "ser2net did not start:" >&2; cat "$work/ser2net.log" >&2; exit 1; }
  mkdir -p "$work/ports"
  ln -s "$network://127.0.0.1:$port" "$work/ports/COM3"
  echo "COM3 -> $network://127.0.0.1:$port (ser2net, serial side $(readlink "$line"))"
fi

# Only frames and bytes, as they pass.
tail -n +1 -f "$work/wire.log" | grep --line-buffered -E ' (RX|TX|RX-OTHER|RX-JUNK|SPEED) ' &
follower=$!

# The simulator answers frames only, so the raw bytes are a frame made by
# hand (payload "raw"); the modem read returns the reply as it came off the
# line, header and all.
"$work/host_exerciser" \
  init COM3 5 9600 \
  send text:abc \
  read 64 2000 \
  modemsend "hex:05 05 81 7E 03 00 8D 1A 72 61 77" \
  modemread 64 1000 \
  close > "$work/host.log" 2>&1 &
exerciser=$!
agent=""
while kill -0 "$exerciser" 2>/dev/null; do
  [[ -z "$agent" ]] && agent=$(agent_pids | head -n 1)
  sleep 0.05
done
wait "$exerciser" && status=0 || status=$?
exerciser=""
sleep 0.3  # the last wire lines
kill "$follower" 2>/dev/null || true
wait "$follower" 2>/dev/null || true
follower=""

echo
echo "The host's calls:"
sed 's/^/  /' "$work/host.log"
echo
if [[ -z "$agent" ]]; then
  echo "no agent was seen running" >&2
  exit 1
fi
echo "The agent (pid $agent, started by the library: vexhub.dll COM3 9600) after the close:"
for _ in $(seq 100); do
  [[ -d "/proc/$agent" ]] || break
  sleep 0.05
done
if [[ -d "/proc/$agent" ]]; then
  echo "  still running after 5 s" >&2
  exit 1
fi
echo "  ended by itself: its last client left"
exit "$status"
