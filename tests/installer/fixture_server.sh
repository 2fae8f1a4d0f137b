# What the installer's server fixtures share, sourced by them: ending the
# server whose process id the state folder holds (politely, then by force
# after ten seconds), and removing the state folder.
end_fixture_server() {
  local state=$1 pid
  if [[ -f $state/pid ]]; then
    pid=$(cat "$state/pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$state"
}
