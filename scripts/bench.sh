#!/usr/bin/env bash
# Runs every benchmark that has been built and prints its figures. A benchmark that misses its
# goal or fails is reported and the others still run; the script fails at the end if any did.
# With ZOR_BENCH_SHORT=1 (as make test runs it) each runs a few rounds and only has to finish.
set -uo pipefail
cd "$(dirname "$0")/.."
failed=()
for b in build/bench/*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    case "$(basename "$b")" in
        zor-bench-form) continue ;;  # a screen driven by zor-bench-terminal
        zor-crash-harness) continue ;;  # make crash runs it
    esac
    echo "== $(basename "$b")"
    "$b" || failed+=("$(basename "$b")")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "== not met or failed: ${failed[*]}"
    exit 1
fi
