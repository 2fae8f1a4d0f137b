#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, as root. Safe to run
# again: only missing packages are fetched.
set -euo pipefail

packages=(
  build-essential cmake ninja-build
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libfltk1.3-dev libfbclient2 firebird3.0-server-core firebird3.0-server firebird3.0-utils
  xvfb xdotool imagemagick fonts-liberation iproute2
  libgensio-dev ser2net
  dpkg-dev fakeroot
  acl  # setfacl: lets the ordinary test user reach a checkout under a closed folder
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
)

# The Windows build and its proof under Wine (wine32 needs the i386 architecture).
windows_packages=(
  g++-mingw-w64-i686 wine wine32:i386 unzip
)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
packages+=("${windows_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
