#!/usr/bin/env bash
# The long bad-input check: messages posted to the real rousely.exe in a fresh prefix for
# ROUSELY_MESSAGES_SECONDS (420 by default), with Exit judged against 2 s. Figures on stdout;
# ROUSELY_MESSAGES_SEED repeats a run. The driver's whole output goes to the artifacts folder.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
log=${ROUSELY_ARTIFACTS:-/tmp}/soak-messages.log
ROUSELY_MESSAGES_SECONDS=${ROUSELY_MESSAGES_SECONDS:-420} ROUSELY_MESSAGES_JUDGE=1 \
  bash "$here/../../e2e/run_in_fresh_prefix.sh" "$ROUSELY_BUILD_DIR/messages_soak.exe" --gtest_color=no \
  </dev/null >"$log" 2>&1
status=$?
grep -a '^messages: ' "$log"
# A run cut short (its wineserver killed) may still exit 0: no figures means no pass.
grep -aq '^messages: .*posted:' "$log" || { [ $status -ne 0 ] || status=1; }
[ $status -eq 0 ] || echo "messages: missed a goal or failed (exit $status); the whole output: $log"
exit $status
