#!/usr/bin/env bash
# The player dies, at length: many runs of the stand-in killed at random points of the alarm
# sequence, drawn from a seeded generator. The seed goes to stderr; a failed run prints its
# number and point, and replays with
#   ROUSELY_PLAYER_SOAK_SEED=<seed> ROUSELY_PLAYER_SOAK_FIRST=<run> ROUSELY_PLAYER_SOAK_RUNS=1 \
#     wine64 player_dies_tests.exe --gtest_filter='Random/*'
# ROUSELY_SOAK_PLAYER_RUNS sets the number of runs (the default fits in about 8 minutes here),
# ROUSELY_SOAK_PLAYER_SEED the seed.
set -uo pipefail

build=${ROUSELY_BUILD_DIR:?ROUSELY_BUILD_DIR is not set}
exe=$build/player_dies_tests.exe
[ -f "$exe" ] || { echo "player: $exe is missing" >&2; exit 1; }
runs=${ROUSELY_SOAK_PLAYER_RUNS:-45}
seed=${ROUSELY_SOAK_PLAYER_SEED:-$(( $(date +%s) % 4294967296 ))}
batch=15                   # runs per process: a crash or hang costs only the rest of its batch
log=${ROUSELY_ARTIFACTS:-/tmp}/soak-player.log
: >"$log"
echo "player: seed $seed ($runs runs)" >&2

done_runs=0 failures=0 next=0
while [ "$next" -lt "$runs" ]; do
  count=$(( runs - next < batch ? runs - next : batch ))
  out=$(ROUSELY_PLAYER_SOAK_SEED=$seed ROUSELY_PLAYER_SOAK_FIRST=$next ROUSELY_PLAYER_SOAK_RUNS=$count \
        timeout 900 wine64 "$exe" --gtest_filter='Random/*' --gtest_color=no </dev/null 2>&1 | tr -d '\r')
  printf '%s\n' "$out" >>"$log"
  last=$next
  for (( run = next; run < next + count; run++ )); do
    lines=$(printf '%s\n' "$out" | grep "^player-run run$run: ")
    [ -n "$lines" ] || break  # the process ended before this run began
    last=$(( run + 1 ))
    done_runs=$(( done_runs + 1 ))
    if ! printf '%s\n' "$lines" | grep -qx "player-run run$run: ok"; then
      failures=$(( failures + 1 ))
      point=$(printf '%s\n' "$lines" | head -1 | sed "s/^player-run run$run: //")
      echo "player: run $run FAILED (seed $seed, point: $point); see $log" >&2
    fi
  done
  # Nothing at all ran: the program itself is broken; count the batch as failed and stop.
  if [ "$last" -eq "$next" ]; then
    echo "player: no run started (seed $seed, run $next); see $log" >&2
    done_runs=$(( done_runs + count )) failures=$(( failures + count ))
    last=$(( next + count ))
  fi
  next=$last
done

echo "player: runs: $done_runs, failures: $failures (goal: 0)"
[ "$failures" -eq 0 ]
