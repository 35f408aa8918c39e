#!/usr/bin/env bash
# Runs every fuzzer of the fuzz build for the seconds given (default 600), then merges what it
# found that reaches new code into the fuzzer's corpus in the repository, so the corpora grow with
# every long run. A crash stops the run with the fuzzer's report and its reproducer in build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
list=build-fuzz/fuzz/corpora.txt
[ -f "$list" ] || { echo "fuzz: no fuzzers built (make build-fuzz)" >&2; exit 1; }
while read -r name corpus; do
    [ -n "$name" ] || continue
    fuzzer="build-fuzz/fuzz/$name"
    work="build-fuzz/fuzz/$name.corpus"
    mkdir -p "$work" "$corpus"
    echo "== $name: ${seconds} s"
    (cd build-fuzz/fuzz && "./$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 "$name.corpus" "$corpus" 2>&1 | tail -8)
    before=$(find "$corpus" -type f | wc -l)
    "$fuzzer" -merge=1 "$corpus" "$work" >/dev/null 2>&1
    after=$(find "$corpus" -type f | wc -l)
    echo "   corpus $corpus: $before -> $after inputs"
done <"$list"
