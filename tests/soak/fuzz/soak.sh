#!/usr/bin/env bash
# Malformed stored data, at scale: the stored-data checks (StoredDataCase.cpp) as a libFuzzer
# target under AddressSanitizer and UndefinedBehaviorSanitizer, seeded from the corpus kept here.
# What it finds is merged back into that corpus, minimised, for the CI replay to run.
#   ROUSELY_FUZZ_RUNS  inputs to run in all (default 1000000)
#   ROUSELY_FUZZ_JOBS  fuzzing processes sharing them (default: 2, or 1 on a one-core machine)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${ROUSELY_FUZZ_BUILD_DIR:-$root/build-fuzz}
corpus=$here/corpus
goal=1000000
runs=${ROUSELY_FUZZ_RUNS:-$goal}
cores=$(nproc)
jobs=${ROUSELY_FUZZ_JOBS:-$((cores >= 2 ? 2 : 1))}

say() { printf 'fuzz: %s\n' "$*" >&2; }
# No fill of fresh blocks, shorter allocation stacks and a quarantine of 16 MB (a case frees far
# less, so a use after free within it is still caught): fewer page faults, a third faster.
export ASAN_OPTIONS=${ASAN_OPTIONS:-max_malloc_fill_size=0:malloc_context_size=8:quarantine_size_mb=16}

sources=(
  "$here/FuzzEntry.cpp" "$here/StoredDataCase.cpp"
  "$root/alarm/AlarmEntry.cpp" "$root/alarm/WeekSchedule.cpp" "$root/alarm/DayNames.cpp"
  "$root/alarm/ZoneRule.cpp" "$root/alarm/AlarmClock.cpp" "$root/ui/AlarmLabel.cpp"
  "$root/app/StatusText.cpp" "$root/app/Preflight.cpp"
  "$root/settings/KeptState.cpp" "$root/settings/AlarmPlaylists.cpp"
)
mkdir -p "$out"
fuzzer=$out/stored_data_fuzzer
say "building $fuzzer"
clang++ -std=c++20 -O2 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root" -I"$here" "${sources[@]}" -o "$fuzzer" || { say "build failed"; exit 1; }

# Fresh finds, artifacts and logs for every run; the kept corpus seeds it.
found=$out/found artifacts=$out/artifacts logs=$out/logs
rm -rf "$found" "$artifacts" "$logs"
mkdir -p "$found" "$artifacts" "$logs" "$corpus"
per_job=$(((runs + jobs - 1) / jobs))
# The longest input the case reads is about 230 bytes; a second a case would be a hang.
options=(-max_len=320 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "-artifact_prefix=$artifacts/")
started=$SECONDS
say "$jobs job(s) of $per_job inputs, seeded from $(find "$corpus" -type f | wc -l) corpus files"
(cd "$logs" && "$fuzzer" "${options[@]}" -jobs="$jobs" -workers="$jobs" -runs="$per_job" "$found" "$corpus" \
  >/dev/null 2>&1)
say "fuzzing took $((SECONDS - started)) s"

inputs=0
for log in "$logs"/fuzz-*.log; do
  [ -f "$log" ] || continue
  n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  inputs=$((inputs + ${n:-0}))
done
faults=$(find "$artifacts" -type f | wc -l)
for log in "$logs"/fuzz-*.log; do
  [ -f "$log" ] || continue
  if grep -qE '^==[0-9]+==ERROR|broken invariant|deadly signal|runtime error' "$log"; then
    say "a fault in $log:"
    grep -E 'broken invariant|ERROR|runtime error|Test unit written to' "$log" | head -n 20 >&2
  fi
done
find "$artifacts" -type f -printf 'fuzz: fault input kept at %p\n' >&2

# The corpus minimised afresh over what it had and what was found, one input per new edge (hit
# counts left out), so it stays small.
# After a fault the corpus is left alone: the fault input goes in by hand, with its fix.
merged=$out/merged
rm -rf "$merged" && mkdir -p "$merged"
if [ "$faults" -gt 0 ]; then
  say "not merging: fix the fault, then add its input to $corpus"
elif "$fuzzer" -merge=1 -use_counters=0 "${options[@]}" "$merged" "$corpus" "$found" >"$out/merge.log" 2>&1 &&
  [ -n "$(find "$merged" -type f -print -quit)" ]; then
  find "$corpus" -type f -delete
  cp "$merged"/* "$corpus"/
else
  say "merge failed (see $out/merge.log); the corpus is left as it was"
fi
files=$(find "$corpus" -type f | wc -l)

echo "fuzz: inputs run: $inputs (goal: >= $goal)"
echo "fuzz: faults: $faults (goal: 0)"
echo "fuzz: corpus files: $files"
[ "$faults" -eq 0 ] && [ "$inputs" -ge "$goal" ]
