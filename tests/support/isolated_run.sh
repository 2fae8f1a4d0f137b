#!/usr/bin/env bash
# Runs one test program in a scope of its own:
#   isolated_run.sh [--as-user] [--own-network] [--writable DIR]... -- PROGRAM [ARG...]
#
# The scope is a PID namespace and a mount namespace with a private tmpfs on
# /dev/shm, where the per-user runtime folder (queues, regions) lives. The
# program then sees only its own processes, and no other test's locator, host
# or agent can see, post to or end its agents. When the program ends, whatever
# it left running ends with the scope.
#
# --as-user      run the program as an ordinary user, for tests of what the
#                kernel lets root do and others not (exclusive opens, modes).
#                As root: the user named by VEX_TEST_USER, else "vexuser" if
#                it exists, else the test is skipped (exit code 77). As an
#                ordinary user: that user, unchanged.
# --own-network  a network namespace too, with only a loopback of its own, for
#                servers on 127.0.0.1 whose ports must not meet another test's.
#                (Without it the scope shares the system's network: the tests'
#                database server and X server are reached there.)
# --writable DIR a folder the program writes into (made, and given to the user).
#
# As an ordinary user the scope is made inside a user namespace, and the
# program is mapped back to the caller's own user id; where user namespaces
# are not allowed the program runs without a scope of its own (a line on
# standard error says so).
set -euo pipefail

readonly SKIP_CODE=77
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
self="$here/$(basename "${BASH_SOURCE[0]}")"

as_user=0
own_network=0
in_scope=0
writable=()
while (($#)); do
  case $1 in
    --as-user) as_user=1 ;;
    --own-network) own_network=1 ;;
    --writable) writable+=("$2"); shift ;;
    --in-scope) in_scope=1 ;;  # internal: already inside the namespaces
    --) shift; break ;;
    *) echo "isolated_run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if (($# == 0)); then
  echo "usage: isolated_run.sh [--as-user] [--own-network] [--writable DIR]... -- PROGRAM [ARG...]" >&2
  exit 2
fi

# Listing a program's cases (at build time) starts nothing: no scope needed.
for arg in "$@"; do
  [[ $arg == --gtest_list_tests ]] && exec "$@"
done

options=()
((as_user)) && options+=(--as-user)
((own_network)) && options+=(--own-network)
for dir in "${writable[@]}"; do options+=(--writable "$dir"); done

# The ordinary user to run as (root only).
run_user=""
if ((as_user)) && ((EUID == 0)); then
  run_user=${VEX_TEST_USER:-}
  if [[ -z $run_user ]]; then
    if id vexuser > /dev/null 2>&1; then
      run_user=vexuser
    else
      echo "isolated_run.sh: skipped: this test runs as an ordinary user; as root, create one" \
        "(useradd -M -s /usr/sbin/nologin vexuser) or name one in VEX_TEST_USER" >&2
      exit $SKIP_CODE
    fi
  fi
  if ! id -u "$run_user" > /dev/null 2>&1 || (($(id -u "$run_user") == 0)); then
    echo "isolated_run.sh: VEX_TEST_USER=$run_user is not an ordinary user" >&2
    exit 2
  fi
fi

if ((!in_scope)); then
  # --kill-child: if this launcher is killed (a test time-out), the scope goes with it.
  scope=(unshare --pid --fork --mount-proc --mount --propagation private --kill-child)
  ((own_network)) && scope+=(--net)
  if ((EUID == 0)); then
    exec "${scope[@]}" "$self" --in-scope "${options[@]}" -- "$@"
  fi
  if "${scope[@]}" --user --map-root-user true 2> /dev/null; then
    export VEX_SCOPE_UID=$EUID VEX_SCOPE_GID=$(id -g)
    exec unshare --user --map-root-user "${scope[@]:1}" "$self" --in-scope "${options[@]}" -- "$@"
  fi
  echo "isolated_run.sh: user namespaces are not allowed here; $1 runs without a scope of its own" >&2
  exec "$@"
fi

# Inside the scope, as (namespace) root and process 1: every process left
# behind is reaped by this shell while the program runs, and ended with the
# scope once this shell exits.
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm
if ((own_network)); then
  # The resolver takes a system whose only IPv4 address is 127.0.0.1 for one
  # without IPv4 (AI_ADDRCONFIG) and then refuses "127.0.0.1": a second
  # loopback address lets it be.
  PATH=$PATH:/usr/sbin:/sbin
  ip link set lo up
  ip addr add 127.0.0.2/8 dev lo
fi
# The embedded database engine keeps its lock tables in one folder for the
# whole system and tells their users apart by process id, which every scope
# numbers from 1: each scope gets a lock folder of its own.
export FIREBIRD_LOCK=/dev/shm/firebird-lock
mkdir -m 0700 "$FIREBIRD_LOCK"

if [[ -n ${VEX_SCOPE_UID:-} ]]; then
  # An ordinary caller: back to the caller's own user id for the program.
  uid=$VEX_SCOPE_UID gid=$VEX_SCOPE_GID
  unset VEX_SCOPE_UID VEX_SCOPE_GID
  for dir in "${writable[@]}"; do mkdir -p "$dir"; done
  unshare --user --map-user="$uid" --map-group="$gid" -- "$@" && status=0 || status=$?
  exit $status
fi

if [[ -n $run_user ]]; then
  group=$(id -gn "$run_user")
  for dir in "${writable[@]}"; do
    mkdir -p "$dir"
    chown -R "$run_user:$group" "$dir"
  done
  # A home of its own that goes with the scope: root's is closed to the user.
  export HOME=/dev/shm/home USER=$run_user LOGNAME=$run_user
  mkdir -m 0700 "$HOME"
  chown "$run_user:$group" "$HOME" "$FIREBIRD_LOCK"
  as_run_user=(setpriv --reuid="$run_user" --regid="$group" --init-groups --)
  if [[ $1 == */* ]] && ! "${as_run_user[@]}" test -x "$1"; then
    echo "isolated_run.sh: $run_user cannot run $1: every folder above it must let $run_user" \
      "pass (tools/run_tests.sh grants that)" >&2
    exit 2
  fi
  "${as_run_user[@]}" "$@" && status=0 || status=$?
  exit $status
fi

for dir in "${writable[@]}"; do mkdir -p "$dir"; done
"$@" && status=0 || status=$?
exit $status
