# The installer under Wine, on an X server of its own: the error box when no
# client library loads, the single-copy guard, a copy after one that died, the
# window and the registration run with the script start, and the stale-copy
# clean-up on both system families.
# No database client for Windows exists here: a stand-in client library, built
# below, answers the few calls that the connection makes and notes them, so
# that the run can go through. The database code itself is proven on Linux
# against a real database.

installer_work="$work/installer"
installer_shots="$(dirname "$win_bin")/wine-screenshots"
installer_display=""
installer_xvfb=""
installer_pids=()   # every process these checks start, ended by pid at the end
installer_first=""  # the copy that waits in its error box
installer_stale=""  # the stale copy that the first one is to end

# Every Wine program of these checks, GUI or not, sees the private display:
# the prefix's desktop process, started by whichever comes first, keeps the
# display that it was started with.
installer_x() { DISPLAY="$installer_display" "$@"; }

# The stand-in client: the calling convention of the real one (stdcall,
# undecorated names), success for every call, each database, statement and
# detach noted in client.log in the current folder.
installer_build_helpers() {
  mkdir -p "$installer_work" "$installer_shots" || return 1
  cat > "$installer_work/stand_in_client.c" <<'EOF'
#include <stdio.h>
typedef long Status;
static Status Done(Status* status) { status[0] = 1; status[1] = 0; status[2] = 0; return 0; }
static void Note(const char* text, unsigned short length) {
  FILE* log = fopen("client.log", "ab");
  if (log == NULL) return;
  fwrite(text, 1, length, log);
  fputc('\n', log);
  fclose(log);
}
#define API __declspec(dllexport) Status __stdcall
API isc_attach_database(Status* s, short n, const char* db, void** h, short dn, const char* dpb) {
  (void)dn; (void)dpb; *h = (void*)1; Note(db, (unsigned short)n); return Done(s);
}
API isc_detach_database(Status* s, void** h) { *h = 0; Note("detach", 6); return Done(s); }
__declspec(dllexport) Status isc_start_transaction(Status* s, void** t, short n, ...) {
  (void)n; *t = (void*)2; return Done(s);
}
API isc_commit_transaction(Status* s, void** t) { *t = 0; return Done(s); }
API isc_rollback_transaction(Status* s, void** t) { *t = 0; return Done(s); }
API isc_dsql_allocate_statement(Status* s, void** d, void** st) { (void)d; *st = (void*)3; return Done(s); }
API isc_dsql_prepare(Status* s, void** t, void** st, unsigned short n, const char* sql, unsigned short dialect,
                     void* out) {
  (void)t; (void)st; (void)dialect; (void)out; Note(sql, n); return Done(s);
}
API isc_dsql_execute(Status* s, void** t, void** st, unsigned short version, const void* in) {
  (void)t; (void)st; (void)version; (void)in; return Done(s);
}
API isc_dsql_free_statement(Status* s, void** st, unsigned short option) { (void)option; *st = 0; return Done(s); }
EOF
  cat > "$installer_work/sleeper.c" <<'EOF'
#include <windows.h>
int main(void) { Sleep(120000); return 0; }
EOF
  cat > "$installer_work/keep_prefix_up.c" <<'EOF'
#include <windows.h>
int main(void) {
  CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL);
  Sleep(300000);
  return 0;
}
EOF
  i686-w64-mingw32-gcc -o "$installer_work/keep_prefix_up.exe" "$installer_work/keep_prefix_up.c" || return 1
  i686-w64-mingw32-gcc -shared -o "$installer_work/stand_in_client.dll" "$installer_work/stand_in_client.c" \
    -Wl,--kill-at -static-libgcc || return 1
  i686-w64-mingw32-gcc -o "$installer_work/sleeper.exe" "$installer_work/sleeper.c" || return 1
}

installer_start_display() {
  # No reset when the last client leaves: a client that connects during a
  # reset is refused.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$installer_work/display" \
    > "$installer_work/xvfb.log" 2>&1 &
  installer_xvfb=$!
  for _ in $(seq 200); do
    [ -s "$installer_work/display" ] && break
    sleep 0.05
  done
  [ -s "$installer_work/display" ] || { echo "no X server"; cat "$installer_work/xvfb.log"; return 1; }
  installer_display=":$(head -1 "$installer_work/display")"
}

# installer_app FOLDER VENDORLIB [PROGRAM_NAME]: the installer (under that
# file name), the stand-in client and a connections file naming VENDORLIB.
installer_app() {
  local folder=$1 vendor=$2 name=${3:-Ponto_Corvidal_Pacote_ZEV.exe}
  mkdir -p "$folder" || return 1
  cp "$win_bin/Ponto_Corvidal_Pacote_ZEV.exe" "$folder/$name" || return 1
  cp "$installer_work/stand_in_client.dll" "$folder/" || return 1
  printf '[CorvidalConnection]\r\nDriverName=Interbase\r\nDatabase=C:\\host\\host.fdb\r\nVendorLib=%s\r\n' \
    "$vendor" > "$folder/dbxconnections.ini"
}

# installer_start PROGRAM CURRENT_FOLDER [WINE_TRACE_CHANNELS]: started in the
# background, its output in CURRENT_FOLDER.log; its pid in installer_pid.
installer_start() {
  local program=$1 folder=$2 trace=${3:--all}
  mkdir -p "$folder" || return 1
  (cd "$folder" && DISPLAY="$installer_display" WINEDEBUG="$trace" exec wine "$program") > "$folder.log" 2>&1 &
  installer_pid=$!
  installer_pids+=("$installer_pid")
}

# A stale copy: a program that waits, under the name that the installer ends.
installer_start_stale() {
  mkdir -p "$installer_work/stale" || return 1
  cp "$installer_work/sleeper.exe" "$installer_work/stale/Ponto_Corvidal_Pacote_ZEV.tmp" || return 1
  installer_x wine "$installer_work/stale/Ponto_Corvidal_Pacote_ZEV.tmp" >> "$installer_work/wine.log" 2>&1 &
  installer_stale=$!
  installer_pids+=("$installer_stale")
  sleep 1  # listed by the system from now on
  kill -0 "$installer_stale"
}

# installer_wait_window TITLE SECONDS: the id of the visible window of that
# exact title, in installer_window.
installer_wait_window() {
  local title=$1 seconds=$2
  for _ in $(seq $((seconds * 10))); do
    installer_window=$(installer_x xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1)
    [ -n "$installer_window" ] && return 0
    sleep 0.1
  done
  echo "no window \"$title\" within ${seconds}s"
  return 1
}

installer_no_window() {  # installer_no_window TITLE
  if installer_x xdotool search --onlyvisible --name "^$1\$" > /dev/null 2>&1; then
    echo "a window \"$1\" is shown"
    return 1
  fi
}

# Dismisses a message box as a user would, with Enter on its OK button.
installer_dismiss() {
  timeout 10 env DISPLAY="$installer_display" xdotool windowfocus --sync "$1" &&
    installer_x xdotool key Return
}

installer_screenshot() {  # installer_screenshot NAME
  timeout 20 env DISPLAY="$installer_display" import -window root "$installer_shots/$1.png"
}

# installer_wait_end PID SECONDS: the process's exit status in installer_status.
installer_wait_end() {
  local pid=$1 seconds=$2
  for _ in $(seq $((seconds * 20))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      installer_status=$?
      return 0
    fi
    sleep 0.05
  done
  echo "process $pid still running after ${seconds}s"
  return 1
}

# A Wine program that waits with a hidden window keeps the prefix's server,
# services and desktop up between the checks; without one they stop once the
# last program has ended, and starting them again takes seconds each time.
installer_keep_prefix_up() {
  installer_x wine "$installer_work/keep_prefix_up.exe" >> "$installer_work/wine.log" 2>&1 &
  installer_pids+=("$!")
}

installer_setup() {
  installer_build_helpers && installer_start_display && installer_keep_prefix_up
}

installer_shows_database_error_when_no_client_library_loads() {
  installer_app "$installer_work/no-client" no_such_client.dll || return 1
  installer_start_stale || return 1
  installer_start "$installer_work/no-client/Ponto_Corvidal_Pacote_ZEV.exe" "$installer_work/cwd-first" || return 1
  installer_first=$installer_pid
  # The title is the application's; the text is the database error.
  installer_wait_window "Atualiza Ponto Corvidal" 30 || return 1
  installer_screenshot database-error-box || return 1
  installer_no_window "Ponto Corvidal - Pacote ZEV"
}

# While the first copy waits in its box, a second one, whose connection would
# open, shows its own message, creates no window and does not connect.
installer_second_copy_shows_its_message_and_ends() {
  [ -n "$installer_first" ] && kill -0 "$installer_first" || { echo "no first copy"; return 1; }
  installer_app "$installer_work/client" stand_in_client.dll || return 1
  installer_start "$installer_work/client/Ponto_Corvidal_Pacote_ZEV.exe" "$installer_work/cwd-second" || return 1
  local second=$installer_pid
  # Before the application is set up, its title is the program's name.
  installer_wait_window "Ponto_Corvidal_Pacote_ZEV" 30 || return 1
  installer_screenshot second-copy-box || return 1
  installer_no_window "Ponto Corvidal - Pacote ZEV" || return 1
  installer_dismiss "$installer_window" || return 1
  installer_wait_end "$second" 15 || return 1
  [ "$installer_status" -eq 0 ] || { echo "second copy ended with $installer_status"; return 1; }
  [ ! -e "$installer_work/cwd-second/client.log" ] || { echo "the second copy connected"; return 1; }
  kill -0 "$installer_stale" || { echo "the second copy ended the stale copy"; return 1; }
}

# Dismissed, the first copy still ends the stale copy, shows no window, and ends.
installer_error_path_ends_stale_copies_and_the_program() {
  [ -n "$installer_first" ] || { echo "no first copy"; return 1; }
  installer_wait_window "Atualiza Ponto Corvidal" 5 || return 1
  installer_dismiss "$installer_window" || return 1
  installer_wait_end "$installer_first" 15 || return 1
  [ "$installer_status" -eq 0 ] || { echo "ended with $installer_status"; return 1; }
  installer_wait_end "$installer_stale" 10 || { echo "the stale copy was not ended"; return 1; }
}

# A copy that died leaves the guard abandoned; the next one runs: the window
# appears, the model's statements reach the client, the script starts from the
# current folder through the command interpreter (a program named "Dlls" there
# does not run in its place), and the program ends.
installer_runs_after_a_copy_that_died() {
  installer_start "$installer_work/no-client/Ponto_Corvidal_Pacote_ZEV.exe" "$installer_work/cwd-died" || return 1
  local died=$installer_pid
  installer_wait_window "Atualiza Ponto Corvidal" 30 || return 1
  kill -KILL "$died"
  installer_wait_end "$died" 10 || return 1
  installer_no_window "Atualiza Ponto Corvidal" || return 1

  local here="$installer_work/cwd-run"
  mkdir -p "$here/Dlls ZEV" || return 1
  printf '@echo off\r\necho started %%~nx0 > script_started.txt\r\n' > "$here/Dlls ZEV/Register_SDK.bat"
  printf '@echo off\r\necho planted > planted_ran.txt\r\n' > "$here/Dlls.bat"
  # The loader's trace shows which common controls the manifest brought.
  installer_start "$installer_work/client/Ponto_Corvidal_Pacote_ZEV.exe" "$here" +loaddll || return 1
  local run=$installer_pid
  installer_wait_window "Ponto Corvidal - Pacote ZEV" 30 || return 1
  # The client area: 382 x 79, centred across the screen.
  local geometry
  geometry=$(installer_x xdotool getwindowgeometry --shell "$installer_window") || return 1
  echo "$geometry"
  grep -qx "WIDTH=382" <<< "$geometry" && grep -qx "HEIGHT=79" <<< "$geometry" &&
    grep -qx "X=321" <<< "$geometry" || { echo "not a centred 382 x 79 client area"; return 1; }
  # Shown as designed until the timer fires 1000 ms after creation.
  sleep 0.3
  installer_screenshot registration-window || return 1
  # The script starts when the run is done, in a console window of its own;
  # then the program sleeps 1000 ms.
  wait_for_text "$here/script_started.txt" "started Register_SDK.bat" 15 || return 1
  installer_screenshot registration-script-started || return 1
  installer_wait_end "$run" 15 || return 1
  [ "$installer_status" -eq 0 ] || { echo "ended with $installer_status"; return 1; }
  [ ! -e "$here/planted_ran.txt" ] || { echo "the program named Dlls ran"; return 1; }
  grep -qiE 'Loaded .*common-controls_6595b64144ccf1df_6\.[0-9.]+_[^\]*\\+COMCTL32\.DLL' "$here.log" ||
    { echo "version 6 of the common controls was not loaded:"; grep -i comctl32 "$here.log"; return 1; }
  local expected
  expected=$(printf '%s\n' 'C:\host\host.fdb' \
    "DELETE FROM MODELO WHERE EQUIP = 'ZEV VELUMARK'" \
    "INSERT INTO MODELO (EQUIP, CODIGO) VALUES ('ZEV VELUMARK', 26)" detach)
  [ "$(tr -d '\r' < "$here/client.log")" = "$expected" ] || { echo "client calls:"; cat "$here/client.log"; return 1; }
}

# Under the Windows 95 family's version the process snapshot finds the stale copy.
installer_ends_stale_copies_on_the_windows_95_family() {
  local name=Ponto_Corvidal_Pacote_ZEV_95.exe
  installer_app "$installer_work/family-95" no_such_client.dll "$name" || return 1
  installer_x wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$name" /v Version /d win98 /f > /dev/null 2>&1 || return 1
  installer_start_stale || return 1
  installer_start "$installer_work/family-95/$name" "$installer_work/cwd-95" || return 1
  local copy=$installer_pid
  installer_wait_window "Atualiza Ponto Corvidal" 30 || return 1
  installer_dismiss "$installer_window" || return 1
  installer_wait_end "$copy" 15 || return 1
  installer_wait_end "$installer_stale" 10 || { echo "the stale copy was not ended"; return 1; }
}

installer_teardown() {
  local pid
  for pid in "${installer_pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null
  done
  [ -n "$installer_xvfb" ] && kill "$installer_xvfb" 2>/dev/null
  wait "${installer_pids[@]}" $installer_xvfb 2>/dev/null
  return 0
}

check installer_setup installer_setup
check installer_shows_database_error_when_no_client_library_loads \
  installer_shows_database_error_when_no_client_library_loads
check installer_second_copy_shows_its_message_and_ends installer_second_copy_shows_its_message_and_ends
check installer_error_path_ends_stale_copies_and_the_program installer_error_path_ends_stale_copies_and_the_program
check installer_runs_after_a_copy_that_died installer_runs_after_a_copy_that_died
check installer_ends_stale_copies_on_the_windows_95_family installer_ends_stale_copies_on_the_windows_95_family
installer_teardown
