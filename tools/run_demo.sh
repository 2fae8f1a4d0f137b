#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_dependencies.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
tools/loopback_demo.sh build/bin
