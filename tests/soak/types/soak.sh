#!/usr/bin/env bash
# The long types check: every setting stored as every registry type with data and as its own
# type with no data, each given to the real program in one fresh prefix (112 cases, about 6 min).
# ROUSELY_SOAK_SCALE=2 or more adds every other type with no data as well (208 cases).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${ROUSELY_BUILD_DIR:-$here/../../../build}
set=default
[ "${ROUSELY_SOAK_SCALE:-1}" -ge 2 ] 2>/dev/null && set=all
log=${ROUSELY_ARTIFACTS:-${TMPDIR:-/tmp}}/soak-types.log
started=$(date +%s)
bash "$here/../../e2e/run_in_fresh_prefix.sh" "$build/types_driver.exe" --set "$set" 2>/dev/null >"$log"
status=$?
grep -E 'WRONG|CRASHED' "$log" >&2
grep '^types: ' "$log"
grep -q '^types: cases tried' "$log" || { echo "types: cases tried: 0 (goal: all; the driver did not finish)"; status=1; }
echo "rousely: types: $(grep -c '^case ' "$log") cases in $(($(date +%s) - started)) s; each case in $log" >&2
exit $status
