#!/usr/bin/env bash
# Starts what exists: the tool on its built-in virtual module, or the virtual module alone.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [[ -x build/bin/kvxtesttool ]]; then
    if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
        echo "No display found: starting the tool on the offscreen platform for 20 seconds."
        export QT_QPA_PLATFORM=offscreen
        exec timeout --preserve-status 20 build/bin/kvxtesttool --simulate --print-status "$@"
    fi
    exec build/bin/kvxtesttool --simulate "$@"
elif [[ -x build/bin/kvx-sim ]]; then
    echo "The main window is not built yet; starting the virtual module alone (type 'help')."
    exec build/bin/kvx-sim "$@"
else
    echo "Nothing to start yet: the build produced no executable."
fi
