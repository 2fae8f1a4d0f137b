# vexlink.dll's export table as the built file has it (objdump -p): exactly
# the nine entry points at their ordinals, EMBUDP_PREREAD only under its
# decorated name, and no name with a callee-cleans-up "@N" ending.
vexlink_exports_the_nine_entry_points_at_their_ordinals() {
  local expected actual
  expected=$(printf '%s\n' \
    "1 EMBUDP_INIT" \
    "2 EMBUDP_CLOSE" \
    "3 EMBUDP_SEND" \
    "4 EMBUDP_READ" \
    "5 EMBUDP_TERMINALREAD" \
    "6 EMBUDP_SENDTOMODEM" \
    "7 EMBUDP_READFROMMODEM" \
    "8 EMBUDP_NAME" \
    "9 ?EMBUDP_PREREAD@@YAHPAX@Z")
  # The name table lists [index] NAME, the index counted from the ordinal base;
  # the address table must hold exactly as many entries, so that no export
  # exists by ordinal alone.
  actual=$(i686-w64-mingw32-objdump -p "$win_bin/vexlink.dll" | awk '
    /^Export Address Table -- Ordinal Base/ { base = $NF }
    /^\t\[ *[0-9]+\] \+base\[ *[0-9]+\]/ { addresses++ }
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && /^\t\[ *[0-9]+\] / { gsub(/[][]/, " "); print $1 + base, $2; next }
    names { names = 0 }
    END { print "addresses", addresses + 0 }' | sort -n)
  expected=$(printf '%s\naddresses 9\n' "$expected" | sort -n)
  echo "export table of vexlink.dll (ordinal name):"
  echo "$actual"
  [ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual"); return 1; }
}

# The programs need no DLL beside them but system ones: nothing of the
# toolchain (the C and C++ runtimes are linked in). The installer is looked at
# when the build has made it.
programs_import_only_system_dlls() {
  local file dll status=0 files=("$win_bin/vexhub.dll" "$win_bin/vexlink.dll" "$win_bin/vexprobe.exe")
  [ -f "$win_bin/Ponto_Corvidal_Pacote_ZEV.exe" ] && files+=("$win_bin/Ponto_Corvidal_Pacote_ZEV.exe")
  for file in "${files[@]}"; do
    [ -f "$file" ] || { echo "missing: $file"; status=1; continue; }
    for dll in $(i686-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ { print toupper($3) }'); do
      echo "$(basename "$file"): $dll"
      case "$dll" in
        KERNEL32.DLL|USER32.DLL|GDI32.DLL|COMCTL32.DLL|ADVAPI32.DLL|MSVCRT.DLL) ;;
        *) echo "  not a system DLL"; status=1 ;;
      esac
    done
  done
  return $status
}

check vexlink_exports_the_nine_entry_points_at_their_ordinals vexlink_exports_the_nine_entry_points_at_their_ordinals
check programs_import_only_system_dlls programs_import_only_system_dlls
