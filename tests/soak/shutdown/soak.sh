#!/usr/bin/env bash
# The long shutdown check: the real rousely.exe ended by Exit, a log-off or a close request at
# random instants of random states, in a fresh copy of the booted prefix, for about seven minutes.
# Prints the runs, the failures and the slowest exit; the log of every run goes to
# $ROUSELY_ARTIFACTS/shutdown-soak.log, and a failed run is also told on stderr with its seed.
#   ROUSELY_SOAK_SHUTDOWN_SECONDS  how long to go on starting runs (default 400)
#   ROUSELY_SOAK_SEED              the seed of a series to run again
# Extra arguments go to the driver (--state=, --request=, --delay=, --trace narrow a series down);
# SHUTDOWN_PROGRAM_WINEDEBUG gives rousely.exe a WINEDEBUG of its own (err+ole shows refused calls).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${ROUSELY_BUILD_DIR:?ROUSELY_BUILD_DIR names the Windows build}
artifacts=${ROUSELY_ARTIFACTS:-$PWD}
mkdir -p "$artifacts"
log=$artifacts/shutdown-soak.log
args=(--soak --seconds="${ROUSELY_SOAK_SHUTDOWN_SECONDS:-400}")
[ -n "${ROUSELY_SOAK_SEED:-}" ] && args+=(--seed="$ROUSELY_SOAK_SEED")

# Wine's sound output has no card here and says so on every start; the log does without it.
bash "$here/../../e2e/run_in_fresh_prefix.sh" "$build/shutdown_soak.exe" "${args[@]}" "$@" \
  2> >(grep --line-buffered -v '^ALSA lib' | tr -d '\r' | tee "$log" | grep --line-buffered -E 'seed|FAILED' >&2) |
  tr -d '\r'
status=${PIPESTATUS[0]}
exit "$status"
