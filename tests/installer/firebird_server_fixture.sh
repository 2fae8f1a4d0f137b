#!/usr/bin/env bash
# Starts (start) or stops (stop) a private database server on a free port of
# 127.0.0.1 for the installer's tests, with its own configuration, security
# database and lock folder, and one login made here with a password generated
# here. The state folder (readable by its owner only) receives the port, the
# user name and the password. The server ends by itself after an hour should
# the stop never come.
set -euo pipefail
action=$1 state=$2
lifetime=3600
engine_root=/usr/lib/x86_64-linux-gnu/firebird/3.0
[[ -d $engine_root ]] || engine_root=$(dirname "$(find /usr/lib -path '*firebird/3.0/plugins' -type d | head -n1)")
server=/usr/sbin/firebird
security_sql=/usr/share/firebird/3.0/security.sql
user=ZEVTEST

source "$(dirname "${BASH_SOURCE[0]}")/fixture_server.sh"
stop() { end_fixture_server "$state"; }

listening() { [[ -n $(ss -Hltn "sport = :$1" 2>/dev/null) ]]; }

isql() { timeout 60 isql-fb -q "$@"; }

case $action in
  start)
    stop
    umask 077
    mkdir -p "$state/root" "$state/lock" "$state/tmp" "$state/data"
    for part in plugins intl firebird.msg; do ln -s "$engine_root/$part" "$state/root/$part"; done
    cp "$engine_root/plugins.conf" "$state/root/plugins.conf"
    : >"$state/root/databases.conf"
    password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
    export FIREBIRD=$state/root FIREBIRD_LOCK=$state/lock FIREBIRD_TMP=$state/tmp

    for attempt in 1 2 3 4 5; do
      port=$((20000 + RANDOM % 30000))
      listening "$port" && continue
      cat >"$state/root/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $state/security3.fdb
AuthServer = Srp
UserManager = Srp
CONF
      if [[ ! -f $state/security3.fdb ]]; then
        # The security database and the login, made with the embedded engine
        # before the server holds the file.
        echo "CREATE DATABASE '$state/security3.fdb';" | isql >"$state/setup.log" 2>&1
        isql -user SYSDBA -i "$security_sql" "$state/security3.fdb" >>"$state/setup.log" 2>&1
        printf "CREATE USER %s PASSWORD '%s' USING PLUGIN Srp;\nGRANT CREATE DATABASE TO USER %s;\nCOMMIT;\n" \
          "$user" "$password" "$user" | isql -user SYSDBA "$state/security3.fdb" >>"$state/setup.log" 2>&1
      fi
      setsid timeout "$lifetime" "$server" -p "$port" </dev/null >"$state/server.log" 2>&1 &
      echo $! >"$state/pid"
      for _ in $(seq 200); do
        if listening "$port"; then
          echo "$port" >"$state/port"
          echo "$user" >"$state/user"
          echo "$password" >"$state/password"
          echo "database server on 127.0.0.1 port $port"
          exit 0
        fi
        kill -0 "$(cat "$state/pid")" 2>/dev/null || break
        sleep 0.1
      done
      kill "$(cat "$state/pid")" 2>/dev/null || true
      rm -f "$state/pid"
    done
    echo "database server did not start:" >&2
    cat "$state/setup.log" "$state/server.log" >&2 2>/dev/null || true
    stop
    exit 1
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop STATE_FOLDER" >&2; exit 2 ;;
esac
