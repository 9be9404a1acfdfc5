#!/usr/bin/env bash
# The long explorer check: the shell's process ended and started again, five times (times
# ROUSELY_SOAK_SCALE), under one running rousely.exe in a fresh prefix. Stops early when the shell
# cannot be started again, and says so.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${ROUSELY_BUILD_DIR:-$here/../../../build}
scale=${ROUSELY_SOAK_SCALE:-1}
[[ $scale =~ ^[0-9]+$ ]] && [ "$scale" -ge 1 ] || scale=1
log=${ROUSELY_ARTIFACTS:-${TMPDIR:-/tmp}}/soak-explorer.log
bash "$here/../../e2e/run_in_fresh_prefix.sh" "$build/explorer_driver.exe" --restarts $((5 * scale)) 2>/dev/null >"$log"
status=$?
grep -v '^explorer: ' "$log" >&2
grep '^explorer: ' "$log"
grep -q '^explorer: restarts' "$log" || { echo "explorer: restarts: 0, icons restored: 0 (goal: M = N; the driver did not finish)"; status=1; }
exit $status
