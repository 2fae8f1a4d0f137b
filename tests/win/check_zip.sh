#!/usr/bin/env bash
# Builds the Windows zip in a Windows build folder and checks what its users
# get: exactly the four programs and LEIA-ME.txt, no toolchain DLL, every
# program with its version resource and an import table that its oldest
# system can load, and LEIA-ME.txt in Windows-1252 with CRLF line ends.
#   tests/win/check_zip.sh BUILD_WIN32_DIR
set -uo pipefail

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip="$build/Pacote_ZEV-$version-win32.zip"
work=$(mktemp -d /tmp/vex-zip-XXXXXX)
trap 'rm -rf "$work"' EXIT

status=0
fail() { echo "FAIL $*"; status=1; }

[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt"; exit 1; }
rm -f "$zip"
(cd "$build" && cpack > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; exit 1; }
[ -f "$zip" ] || { fail "no $(basename "$zip")"; exit 1; }

expected=$(printf '%s\n' LEIA-ME.txt Ponto_Corvidal_Pacote_ZEV.exe vexhub.dll vexlink.dll vexprobe.exe)
actual=$(zipinfo -1 "$zip" | LC_ALL=C sort)
echo "$(basename "$zip"):"
echo "$actual" | sed 's/^/  /'
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual"); fail "file list"; }

unzip -q "$zip" -d "$work/unpacked" || { fail "unzip"; exit 1; }
cd "$work/unpacked" || exit 1

# The version resource, as the file's properties show it (UTF-16 strings).
for program in Ponto_Corvidal_Pacote_ZEV.exe vexhub.dll vexlink.dll vexprobe.exe; do
  texts=$(strings -el "$program")
  for pair in "ProductName=Pacote ZEV" "ProductVersion=$version" "FileVersion=$version" \
              "OriginalFilename=$program"; do
    # Each name is followed by its value.
    grep -A1 -xF "${pair%%=*}" <<< "$texts" | tail -n +2 | grep -qxF "${pair#*=}" ||
      fail "$program: no $pair in its version resource"
  done
  grep -A1 -xF FileDescription <<< "$texts" | grep -q '^Pacote ZEV - ' || fail "$program: no file description"
done
echo "version resources: $version"

"$here/import_audit.sh" . || fail "import audit of the unpacked programs"

# LEIA-ME.txt: CRLF only, Windows-1252 (not UTF-8), and the topics it must cover.
leia=LEIA-ME.txt
[ "$(tr -cd '\n' < "$leia" | wc -c)" -gt 0 ] || fail "$leia: empty"
[ "$(tr -cd '\n' < "$leia" | wc -c)" -eq "$(grep -c $'\r$' "$leia")" ] || fail "$leia: a line without CRLF"
[ "$(tr -cd '\r' < "$leia" | wc -c)" -eq "$(tr -cd '\n' < "$leia" | wc -c)" ] || fail "$leia: a stray carriage return"
iconv -f WINDOWS-1252 -t UTF-8 "$leia" > "$work/leia.utf8" || fail "$leia: not Windows-1252"
if LC_ALL=C grep -q $'[\x80-\xff]' "$leia" && iconv -f UTF-8 -t UTF-8 "$leia" > /dev/null 2>&1; then
  fail "$leia: UTF-8, not Windows-1252"
fi
for topic in "Pacote ZEV $version" vexlink.dll vexhub.dll vexprobe.exe Ponto_Corvidal_Pacote_ZEV.exe \
             dbxconnections.ini gds32.dll fbclient.dll 'Dlls ZEV\Register_SDK.bat' 'COM12 ou \\.\COM12' \
             'Windows 2000' 'Windows 95'; do
  grep -qF -- "$topic" "$work/leia.utf8" || fail "$leia: nothing about $topic"
done
echo "$leia: Windows-1252, CRLF, $(wc -l < "$leia") lines"

[ $status -eq 0 ] && echo "PASS $(basename "$zip")"
exit $status
