#!/usr/bin/env bash
# Starts (start) or stops (stop) a private X server for the installer's window
# tests. The state folder receives the display name and the server's process id.
# The server ends by itself after an hour should the stop never come.
set -euo pipefail
action=$1 state=$2
lifetime=3600

source "$(dirname "${BASH_SOURCE[0]}")/fixture_server.sh"
stop() { end_fixture_server "$state"; }

case $action in
  start)
    stop
    mkdir -p "$state"
    # The server picks a free display and writes its number to fd 3. It must
    # not reset when its last client goes: a client connecting meanwhile (the
    # installer starting just as a window search ends) would be refused.
    setsid timeout "$lifetime" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
      3>"$state/display.number" </dev/null >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/pid"
    for _ in $(seq 200); do
      if [[ -s $state/display.number ]]; then
        echo ":$(tr -dc 0-9 <"$state/display.number")" >"$state/display"
        echo "X server on $(cat "$state/display")"
        exit 0
      fi
      kill -0 "$(cat "$state/pid")" 2>/dev/null || break
      sleep 0.1
    done
    echo "X server did not start:" >&2
    cat "$state/xvfb.log" >&2 || true
    stop
    exit 1
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop STATE_FOLDER" >&2; exit 2 ;;
esac
