#!/usr/bin/env bash
# Runs one Windows test program (or a bash test script, *.sh) in a fresh copy of the project's
# booted Wine prefix, with its own wineserver, so the real rousely.exe starts there as on a new
# machine. Screenshots the program saves as BMP in $ROUSELY_ARTIFACTS are converted to PNG.
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
setup_wine_path || exit 1
base=$WINEPREFIX
[ -f "$base/.rousely-ready" ] || { echo "no booted prefix at $base (run through scripts/test)"; exit 1; }
fresh=$(mktemp -d /tmp/rousely-e2e.XXXXXX)
cleanup() {
  WINEPREFIX=$fresh wineserver -k >/dev/null 2>&1 || true
  rm -rf "$fresh"
}
trap cleanup EXIT
cp -a "$base/." "$fresh/"
# Scripts run here that source lib.sh must see the fresh prefix too.
export WINEPREFIX=$fresh ROUSELY_WINEPREFIX=$fresh
wineserver -p </dev/null >/dev/null 2>&1
wine64 cmd /c exit </dev/null >/dev/null 2>&1
# Tests running meanwhile register the stand-in player in the base prefix, and its registry files
# may hold that when copied; scripts/run leaves its settings and demo player there. A new machine
# has none of them.
for key in 'HKLM\Software\Classes\iTunes.Application' \
  'HKLM\Software\Classes\CLSID\{D1B8FA1F-D843-4DFC-B1E8-51327C299F80}' 'HKCU\Software\Rousely Stand-in' \
  'HKCU\Software\Brackenfold'; do
  wine64 reg delete "$key" /f </dev/null >/dev/null 2>&1
done
wine64 reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Rousely /f </dev/null >/dev/null 2>&1
case $1 in
  *.sh) bash "$@" ;;
  *) wine64 "$@" ;;
esac
status=$?
conv=/usr/bin/convert
if [ -n "${ROUSELY_ARTIFACTS:-}" ] && [ -x "$conv" ]; then
  for bmp in "$ROUSELY_ARTIFACTS"/*.bmp; do
    [ -f "$bmp" ] && "$conv" "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  done
fi
exit $status
