#!/usr/bin/env bash
# Runs every benchmark that has been built and prints its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
for b in build/bench/*; do
    [ -x "$b" ] || continue
    case "$(basename "$b")" in
        zor-bench-form) continue ;;  # a screen driven by zor-bench-terminal
        zor-crash-harness) continue ;;  # make crash runs it
    esac
    echo "== $(basename "$b")"
    "$b"
done
