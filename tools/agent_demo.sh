#!/usr/bin/env bash
# The agent on a pseudo-terminal mapped as COM3, with a terminal simulator on
# the other side of the line; shows the agent's trace for a few seconds.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
work=$(mktemp -d)
cleanup() {
  kill "${agent:-}" "${simulator:-}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$bin/vexhub.dll" "$work/"
"$bin/terminal_simulator" --link "$work/ports/COM3" --address 5 --exit-after-seconds 30 > "$work/simulator.log" &
simulator=$!
for _ in $(seq 100); do grep -q '^READY' "$work/simulator.log" 2>/dev/null && break; sleep 0.05; done

echo "\$ vexhub.dll COM3 9600   (ports/COM3 -> $(readlink "$work/ports/COM3"))"
"$work/vexhub.dll" COM3 9600 &
agent=$!
sleep 2
echo
echo "(the agent serves until its last client leaves; ending the demo)"
