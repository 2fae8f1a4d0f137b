#!/usr/bin/env bash
# Proves that the Windows programs load on the systems they are made for: every
# function in each program's import table (as objdump reads it) must be in
# tests/win/windows_imports.tsv and exported by the program's oldest system.
#   tests/win/import_audit.sh BIN_DIR
# Wine cannot show this: it exports newer functions than those systems have.
set -uo pipefail

bin=$1
table="$(cd "$(dirname "$0")" && pwd)/windows_imports.tsv"
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}

# program  oldest NT-family system  oldest Windows 95-family system ("none": not
# a target)  whether the folder must hold it (the line monitor is not shipped)
programs=(
  "vexhub.dll 2000 none required"
  "vexlink.dll 2000 none required"
  "vexprobe.exe 2000 none required"
  "Ponto_Corvidal_Pacote_ZEV.exe 2000 95 required"
  "vexmon.exe 2000 none optional"
)

status=0
for entry in "${programs[@]}"; do
  read -r program nt win95 presence <<< "$entry"
  file="$bin/$program"
  [ ! -f "$file" ] && [ "$presence" = optional ] && continue
  if [ ! -f "$file" ]; then
    echo "$program: missing"
    status=1
    continue
  fi
  imports=$("$objdump" -p "$file" | awk '
    /^\tDLL Name: / { dll = toupper($3); next }
    dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/ { print dll, $3; next }
    /^$/ { dll = "" }')
  if [ -z "$imports" ]; then
    echo "$program: no import table read"
    status=1
    continue
  fi
  count=$(wc -l <<< "$imports")
  # One pass over the table per program: the systems are ranked oldest first.
  verdict=$(awk -F'\t' -v program="$program" -v target_nt="$nt" -v target_95="$win95" '
    BEGIN {
      split("NT3.1 NT3.5 NT4 2000 XP Vista", order, " "); for (i in order) ntRank[order[i]] = i
      split("95 98 ME none", order, " "); for (i in order) rank95[order[i]] = i
    }
    FNR == NR {
      if ($0 ~ /^#/ || NF < 5) next
      key = toupper($2) " " $1
      if (key in nts) { print "table: " key " twice"; bad = 1 }
      if (!($3 in ntRank) || !($4 in rank95)) { print "table: " key " has an unknown system"; bad = 1 }
      nts[key] = $3; w95[key] = $4
      next
    }
    {
      key = $0
      if (!(key in nts)) { print program ": " key " is not in the table"; bad = 1; next }
      if (ntRank[nts[key]] > ntRank[target_nt]) {
        print program ": " key " needs Windows " nts[key] ", the program targets Windows " target_nt; bad = 1
      }
      if (target_95 != "none" && rank95[w95[key]] > rank95[target_95]) {
        print program ": " key " needs Windows " w95[key] " of the 95 family, the program targets Windows " target_95; bad = 1
      }
    }
    END { exit bad }' "$table" - <<< "$imports")
  result=$?
  [ -n "$verdict" ] && echo "$verdict"
  if [ $result -eq 0 ]; then
    echo "$program: $count imports, all exported by Windows $nt$([ "$win95" != none ] && echo " and Windows $win95")"
  else
    status=1
  fi
done
exit $status
