#!/usr/bin/env bash
# scripts/run's demo player, in a fresh prefix (run through run_in_fresh_prefix.sh): registered
# only where no iTunes is, it lists its library to the real rousely.exe; --no-demo's removal takes
# it away again; a real player's registration is never touched.
#   demo_player_test.sh <build dir>
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
setup_wine_path || exit 1
build=$1
failures=0
check() {  # description, then the command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
is() {
  local found
  found=$(itunes_registration)
  [ "$found" = "$1" ] || { echo "  (iTunes.Application: $found)"; return 1; }
}

check "a fresh prefix has no iTunes" is none
log=$(register_demo_player "$build/fakeitunes.exe")
check "the demo player registers" is demo
check "its call log is in the prefix" test -f "$log"

# The real program's first run opens the configuration dialog, which lists the demo library.
wine64 "$build/rousely.exe" </dev/null >/dev/null 2>&1 &
listed() { grep -q 'Playlist\[Weekend\]\.Name' "$log" 2>/dev/null; }
for _ in $(seq 1 150); do listed && break; sleep 0.2; done
check "rousely.exe lists the demo playlists" listed
for name in Morning 'Wake Up' Weekend; do
  check "the library holds $name" grep -q "Playlist\[$name\]\.Name" "$log"
done
wine64 reg add 'HKCU\Software\Brackenfold\Rousely' /v BeenRun /t REG_DWORD /d 1 /f </dev/null >/dev/null 2>&1

unregister_demo_player "$build/fakeitunes.exe"
check "--no-demo takes the demo player away" is none

# A player of the user's own: no demo over it, and the removal leaves it.
wine64 reg add 'HKLM\Software\Classes\iTunes.Application' /ve /d 'iTunes Application' /f </dev/null >/dev/null 2>&1
check "a real player's registration counts as iTunes" is other
unregister_demo_player "$build/fakeitunes.exe"
check "removing the demo player keeps a real player's registration" is other

# The demo music folder: three tones, chosen as the playlist below in a profile that never chose
# a source, and never over one that did.
music=$(mktemp -d /tmp/rousely-demo-music.XXXXXX)
check "the demo music is made" make_demo_music "$music"
check "it holds three tones" test "$(ls "$music"/*.wav 2>/dev/null | wc -l)" -eq 3
check "each is a WAVE file" grep -q WAVE "$music/Tone 1.wav"
wine64 reg delete 'HKCU\Software\Brackenfold\Rousely' /v MusicSourceKind /f </dev/null >/dev/null 2>&1
check "a profile without a source gets it" choose_demo_music "$music"
kind() { wine64 reg query 'HKCU\Software\Brackenfold\Rousely' /v MusicSourceKind </dev/null 2>/dev/null | grep -q "0x$1"; }
check "chosen as a folder" kind 2
wine64 reg add 'HKCU\Software\Brackenfold\Rousely' /v MusicSourceKind /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
source_fn_check() { ! choose_demo_music "$music"; }
check "a profile that chose (or cleared) a source keeps its choice" source_fn_check
check "still none" kind 0
rm -rf "$music"

echo "$failures failed"
[ "$failures" -eq 0 ]
