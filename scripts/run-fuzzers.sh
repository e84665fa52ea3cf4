#!/usr/bin/env bash
# Runs every fuzz target in the given folder for a fixed number of runs on its seed corpus.
set -euo pipefail
dir="$(cd "$1" && pwd)"; runs="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
passed=0; failed=0
shopt -s nullglob
for f in "$dir"/*; do
    [[ -x "$f" && -f "$f" ]] || continue
    name=$(basename "$f")
    corpus="$root/fuzz/corpus/$name"
    work=$(mktemp -d)
    args=(-runs="$runs" -max_len=9000 -rss_limit_mb=2048 -timeout=10 -seed=1)
    [[ -d "$corpus" ]] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
    if (cd "$work" && "$f" "${args[@]}" "$work" > fuzz.log 2>&1); then
        echo "fuzz $name: ok ($runs runs)"; passed=$((passed+1))
    else
        echo "fuzz $name: FAILED"; tail -40 "$work/fuzz.log"; failed=$((failed+1))
    fi
    rm -rf "$work"
done
echo "fuzz: $passed passed, $failed failed"
[[ $failed == 0 ]]
