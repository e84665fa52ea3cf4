#!/usr/bin/env bash
# Builds the Debian package of the tool: build/kvxtesttool_<version>_<arch>.deb (a Release build).
# Install it with: sudo apt install ./build/kvxtesttool_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-deps.sh
[[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target package
ls -1 build/kvxtesttool_*.deb
