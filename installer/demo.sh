#!/usr/bin/env bash
# The installer's main job, by hand: makes a demo host database (an embedded
# database file with a table MODELO), writes "dbxconnections.ini" for it
# beside the installer, runs the installer (under a private X server when
# there is no display), and prints the rows of MODELO.
#
#   installer/demo.sh [BUILD_FOLDER]      (default: build)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
installer=$build/bin/Ponto_Corvidal_Pacote_ZEV
[[ -x $installer ]] || { echo "no installer at $installer: build first" >&2; exit 1; }

demo=$build/installer-demo
database=$demo/corvidal.fdb
rm -rf "$demo"
mkdir -p "$demo/Dlls ZEV"
# The engine's lock files in the demo's own folder: no shared folder to be allowed into.
export FIREBIRD_LOCK=$demo/lock

echo "== host database $database, before:"
timeout 60 isql-fb -q -bail <<SQL
CREATE DATABASE '$database' USER 'SYSDBA';
CREATE TABLE MODELO (EQUIP VARCHAR(40), CODIGO INTEGER);
INSERT INTO MODELO (EQUIP, CODIGO) VALUES ('OUTRO RELOGIO', 12);
INSERT INTO MODELO (EQUIP, CODIGO) VALUES ('ZEV VELUMARK', 7);
COMMIT;
SELECT EQUIP, CODIGO FROM MODELO ORDER BY EQUIP;
SQL

cat >"$build/bin/dbxconnections.ini" <<INI
[CorvidalConnection]
DriverName=Interbase
Database=$database
User_Name=SYSDBA
INI
echo "== wrote $build/bin/dbxconnections.ini"

# The package ships the real script; the demo's stand-in only says that it ran.
cat >"$demo/Dlls ZEV/Register_SDK.sh" <<'SH'
echo "== Register_SDK.sh started by the installer in $(pwd)"
SH

xvfb_pid=
cleanup() { [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [[ -z ${DISPLAY:-} ]]; then
  timeout 120 Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$demo/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s $demo/display ]] && break; sleep 0.1; done
  [[ -s $demo/display ]] || { echo "the X server did not start" >&2; exit 1; }
  export DISPLAY=":$(tr -dc 0-9 <"$demo/display")"
  echo "== no display: running under a private X server on $DISPLAY"
fi

echo "== running the installer (its window shows for about two seconds)"
(cd "$demo" && timeout 60 "$installer")
sleep 0.2  # the script's line comes from another process

echo "== rows of MODELO after the installer:"
timeout 60 isql-fb -q -bail -user SYSDBA "$database" <<SQL
SELECT EQUIP, CODIGO FROM MODELO ORDER BY EQUIP;
SQL
