#!/usr/bin/env bash
# The long leak check: a thousand alarm cycles (ROUSELY_LEAK_CYCLES to change it) on the real
# frame and the stand-in player, judged against "flat within 1 %". Figures on stdout; the test
# program's own output goes to the artifacts folder.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib.sh"
setup_wine_path || exit 1
log=${ROUSELY_ARTIFACTS:-/tmp}/soak-leak.log
ROUSELY_LEAK_CYCLES=${ROUSELY_LEAK_CYCLES:-1000} ROUSELY_LEAK_JUDGE=1 \
  wine64 "$ROUSELY_BUILD_DIR/leak_soak.exe" --gtest_color=no </dev/null >"$log" 2>&1
status=$?
grep -a '^leak: ' "$log" | grep -v '^leak: [0-9]* cycles'
# A run cut short (its wineserver killed) may still exit 0: no figures means no pass.
grep -aq '^leak: .*alarm cycles' "$log" || { [ $status -ne 0 ] || status=1; }
[ $status -eq 0 ] || echo "leak: missed a goal or failed (exit $status); the whole output: $log"
exit $status
