#!/usr/bin/env bash
# Runs one fuzz target: every seed once at full length, then a fixed number
# of mutated runs starting from the seeds (new inputs go to a scratch folder,
# never into the checked-in corpus).
# usage: run_fuzz.sh <target binary> <seed folder> <scratch folder> <runs>
set -euo pipefail
target=$1 seeds=$2 scratch=$3 runs=$4
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
rm -rf "$scratch"
mkdir -p "$scratch"
mapfile -t files < <(find "$seeds" -type f | sort)
if [ ${#files[@]} -gt 0 ]; then
  "$target" -rss_limit_mb=4096 "${files[@]}"
fi
# libFuzzer's unit timeout counts the clock, not the processor: on a crowded
# machine a unit of the workbook walk that takes about a second alone took
# 29 s. It is there to catch a unit that never ends, which 300 s still does,
# well within the test's own bound.
"$target" -runs="$runs" -seed=1 -max_len=4096 -timeout=300 -rss_limit_mb=4096 -detect_leaks=0 "$scratch" "$seeds"
