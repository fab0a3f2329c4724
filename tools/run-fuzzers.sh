#!/usr/bin/env bash
# Runs every fuzz target in a folder for a bounded time, in parallel, starting
# from its kept corpus (fuzz/<area>/corpus/<target>/) when there is one.
set -uo pipefail
DIR=$1
SECONDS_EACH=${2:-20}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
status=0
pids=()
names=()
for f in "$DIR"/*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  work=$(mktemp -d)
  seeds=()
  for c in "$ROOT"/fuzz/*/corpus/"$name"; do seeds+=("$c"); done
  ( "$f" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$work/log" 2>&1 \
    || { echo "fuzz target $name failed:"; tail -40 "$work/log"; exit 1; } ) &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then echo "fuzz target ${names[$i]}: ok"; else status=1; fi
done
exit $status
