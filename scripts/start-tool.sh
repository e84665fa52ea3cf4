#!/usr/bin/env bash
# Starts the tool on its built-in virtual module. Without a display it runs the tool on the offscreen
# platform for a fixed time and prints what the status bar shows. The tool's normal exit code is 1.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
tool=build/bin/kvxtesttool
if [[ ! -x "$tool" ]]; then
    echo "Nothing to start: build/bin/kvxtesttool was not built." >&2
    exit 1
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    seconds=${KVX_DEMO_SECONDS:-20}
    echo "No display found: starting the tool on the offscreen platform for $seconds seconds."
    echo "Its status bar (link | module type | operating mode | loop side):"
    QT_QPA_PLATFORM=offscreen timeout --preserve-status -s TERM "$seconds" "$tool" --simulate --print-status "$@"
    rc=$?
else
    "$tool" --simulate "$@"
    rc=$?
fi
# 1 is the tool's normal end.
[[ $rc == 0 || $rc == 1 ]] && exit 0
exit $rc
