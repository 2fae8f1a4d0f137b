#!/usr/bin/env bash
# Builds the Debian packages from a native build, checks their file lists,
# unpacks them into a temporary root with dpkg-deb -x and runs the loopback
# demo from the unpacked files as an ordinary user (vextest, made when
# missing). Run as root.
#
# usage: tools/check_package.sh [BUILD_DIR]   (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
packages="$build/packages"
user=vextest
root=""
cleanup() { [[ -n "$root" ]] && rm -rf "$root"; return 0; }
trap cleanup EXIT

rm -rf "$packages"
(cd "$build" && cpack -G DEB -B "$packages" > "$packages.log" 2>&1) || { cat "$packages.log" >&2; exit 1; }
runtime=$(ls "$packages"/pacote-zev_*.deb)
tools=$(ls "$packages"/pacote-zev-tools_*.deb)

# Every file and link, as "path" or "path -> target"; directories left out.
file_list() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1=$2=$3=$4=$5=""; sub(/^ +/, ""); sub(/^\./, ""); print }' | sort
}
expect_list() {  # expect_list DEB EXPECTED...
  local deb=$1
  shift
  local expected
  expected=$(printf '%s\n' "$@" | sort)
  if [[ "$(file_list "$deb")" != "$expected" ]]; then
    echo "unexpected file list in $(basename "$deb"):" >&2
    diff <(echo "$expected") <(file_list "$deb") >&2 || true
    exit 1
  fi
}
expect_list "$runtime" \
  /usr/bin/vexmon" -> "../lib/pacote-zev/vexmon \
  /usr/bin/vexprobe" -> "../lib/pacote-zev/vexprobe \
  /usr/include/vexlink.h \
  /usr/lib/libvexlink.so" -> "pacote-zev/libvexlink.so \
  /usr/lib/pacote-zev/libvexlink.so \
  /usr/lib/pacote-zev/ports" -> "/etc/pacote-zev/ports \
  /usr/lib/pacote-zev/vexhub.dll \
  /usr/lib/pacote-zev/vexmon \
  /usr/lib/pacote-zev/vexprobe \
  /usr/share/man/man1/vexhub.dll.1 \
  /usr/share/man/man1/vexmon.1 \
  /usr/share/man/man1/vexprobe.1
[[ "$(dpkg-deb -c "$runtime")" == *" ./etc/pacote-zev/ports/"* ]] || { echo "no /etc/pacote-zev/ports" >&2; exit 1; }
expect_list "$tools" \
  /usr/lib/pacote-zev/host_exerciser \
  /usr/lib/pacote-zev/terminal_simulator \
  /usr/share/pacote-zev/loopback_demo.sh
[[ "$(dpkg-deb -f "$runtime" Depends)" == *libc6* ]] || { echo "no computed dependencies" >&2; exit 1; }
[[ "$(dpkg-deb -f "$tools" Depends)" == pacote-zev,* ]] || { echo "the tools do not depend on pacote-zev" >&2; exit 1; }

root=$(mktemp -d)
chmod 755 "$root"
dpkg-deb -x "$runtime" "$root"
dpkg-deb -x "$tools" "$root"
programs="$root/usr/lib/pacote-zev"
# Local ports need nothing of the network stream library: it is loaded only
# when the port map names a network port.
if [[ "$(readelf -d "$programs/vexhub.dll")" == *gensio* ]]; then
  echo "the agent links the stream library" >&2
  exit 1
fi
for program in "$programs"/*; do
  if [[ "$(ldd "$program" 2>&1)" == *"not found"* ]]; then
    echo "$program: a library is missing" >&2
    exit 1
  fi
done
id "$user" > /dev/null 2>&1 || useradd -M -s /usr/sbin/nologin "$user"
echo "=== the loopback demo from the unpacked package, as $user"
runuser -u "$user" -- "$root/usr/share/pacote-zev/loopback_demo.sh" "$programs"
echo "=== the same through ser2net (RFC 2217), as $user"
runuser -u "$user" -- "$root/usr/share/pacote-zev/loopback_demo.sh" --network "$programs"
