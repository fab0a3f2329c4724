#!/usr/bin/env bash
# Runs every fuzz target in a folder for a bounded time, in parallel, starting
# from its kept corpus (fuzz/<area>/corpus/<target>/) when there is one.
set -uo pipefail
DIR=$1
SECONDS_EACH=${2:-20}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
# At most one target a core at once, so that memory stays bounded however
# many targets the tree grows.
PARALLEL=${FUZZ_PARALLEL:-$(nproc)}
names=()
works=()
for f in "$DIR"/*; do
  [ -x "$f" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do wait -n 2>/dev/null || true; done
  name=$(basename "$f")
  work=$(mktemp -d)
  seeds=()
  for c in "$ROOT"/fuzz/*/corpus/"$name"; do seeds+=("$c"); done
  ( if "$f" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=25 \
        -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$work/log" 2>&1; then
      echo ok >"$work/status"
    else
      echo failed >"$work/status"
    fi ) &
  names+=("$name")
  works+=("$work")
done
wait
status=0
for i in "${!names[@]}"; do
  if [ "$(cat "${works[$i]}/status" 2>/dev/null)" = ok ]; then
    echo "fuzz target ${names[$i]}: ok"
  else
    echo "fuzz target ${names[$i]} failed:"
    tail -40 "${works[$i]}/log"
    status=1
  fi
done
exit $status
