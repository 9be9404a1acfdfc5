# Shared by scripts/run, scripts/test and scripts/bench: packages, Wine prefix, Xvfb.
# Source it; it defines functions and exports the Wine environment, and starts nothing by itself.

ROUSELY_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${ROUSELY_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/rousely/wineprefix}
# Tests that capture audio run with a HOME of their own: they must still find this prefix.
export ROUSELY_WINEPREFIX=$WINEPREFIX
export WINEARCH=win64

say() { printf 'rousely: %s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    say "need root (or sudo) to install: $*"; return 1; fi
}

# Debian's wine64 keeps its programs in its own library folder, off the PATH.
wine_bindir() {
  local f
  f=$(dpkg -L wine64 2>/dev/null | grep -E '/wine64$' | head -n 1)
  [ -n "$f" ] && dirname "$f"
}

ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

BUILD_PACKAGES=(g++-mingw-w64-x86-64-posix cmake make googletest g++)
# Wine's Media Foundation decodes through GStreamer: without plugins-good it opens nothing, not
# even WAV; libav adds M4A and, with ugly, WMA. gstreamer1.0-tools makes the tests' compressed
# tracks with GStreamer's own encoders.
WINE_PACKAGES=(wine64 xvfb xdotool imagemagick fonts-wine x11-utils
  gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-plugins-ugly gstreamer1.0-tools)

setup_wine_path() {
  local dir
  dir=$(wine_bindir) || true
  [ -n "$dir" ] || { say "wine64 is not installed"; return 1; }
  case ":$PATH:" in *":$dir:"*) ;; *) export PATH="$dir:$PATH" ;; esac
}

# Cross build of everything into $ROUSELY_ROOT/build.
build_windows() {
  local dir=${ROUSELY_BUILD_DIR:-$ROUSELY_ROOT/build}
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$ROUSELY_ROOT" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROUSELY_ROOT/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null || return 1
  fi
  cmake --build "$dir" -j "$(nproc)" -- --no-print-directory -s
}

# Host build of the window-free code under the sanitizers, into $ROUSELY_ROOT/build-host.
build_host() {
  local dir=${ROUSELY_HOST_BUILD_DIR:-$ROUSELY_ROOT/build-host}
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$ROUSELY_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Debug >/dev/null || return 1
  fi
  cmake --build "$dir" -j "$(nproc)" -- --no-print-directory -s
}

XVFB_PID=
ROUSELY_STARTED_WINESERVER=

# Starts Xvfb on a free display when there is none; remembers its PID for stop_session.
ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local fifo dispno
  fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r -t 20 dispno <"$fifo" || true
  rm -f "$fifo"
  [ -n "$dispno" ] || { say "Xvfb did not start"; return 1; }
  export DISPLAY=":$dispno"
  say "no display: started Xvfb on $DISPLAY (pid $XVFB_PID)"
}

# Creates the prefix once (no Mono/Gecko prompts), with the crash dialog off and one shared
# virtual desktop with a taskbar, so the notification area exists and windows can be found.
ensure_prefix() {
  if [ ! -f "$WINEPREFIX/.rousely-ready" ]; then
    say "creating Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wine64 wineboot -i </dev/null >/dev/null 2>&1
    wineserver -w
    wine64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
    wine64 reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d shell /f </dev/null >/dev/null 2>&1
    wine64 reg add 'HKCU\Software\Wine\Explorer\Desktops' /v shell /t REG_SZ /d 1024x768 /f </dev/null >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.rousely-ready"
  fi
}

# Starts a persistent wineserver for the prefix with output detached, and warms it with the
# display already set (a first process without a display leaves the desktop without a driver).
start_session() {
  wineserver -p </dev/null >/dev/null 2>&1
  ROUSELY_STARTED_WINESERVER=1
  wine64 cmd /c exit </dev/null >/dev/null 2>&1
}

stop_session() {
  if [ -n "$ROUSELY_STARTED_WINESERVER" ]; then
    wineserver -k >/dev/null 2>&1 || true
    ROUSELY_STARTED_WINESERVER=
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}

# The installer is built with NSIS (scripts/package; scripts/test for the installer's test).
PACKAGE_PACKAGES=(nsis)

# The one version number of the project, as CMake read it from CMakeLists.txt.
project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "${ROUSELY_BUILD_DIR:-$ROUSELY_ROOT/build}/CMakeCache.txt"
}

# Cross build of only the named targets into $ROUSELY_ROOT/build (scripts/run needs no tests).
build_windows_targets() {
  local dir=${ROUSELY_BUILD_DIR:-$ROUSELY_ROOT/build}
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$ROUSELY_ROOT" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROUSELY_ROOT/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null || return 1
  fi
  cmake --build "$dir" --target "$@" -j "$(nproc)" -- --no-print-directory -s
}

# The demo player: the stand-in automation server (tools/fakeitunes) with a small library, for a
# prefix that has no iTunes. It plays nothing; it answers Rousely's calls and logs them.
DEMO_PLAYER_DESCRIPTION="Rousely stand-in for iTunes (test tool)"

# Prints what answers to "iTunes.Application" in the prefix: none, demo or other.
itunes_registration() {
  local out
  out=$(wine64 reg query 'HKLM\Software\Classes\iTunes.Application' /ve </dev/null 2>/dev/null | tr -d '\r') ||
    { echo none; return; }
  case $out in *"$DEMO_PLAYER_DESCRIPTION"*) echo demo ;; *) echo other ;; esac
}

# Registers the stand-in with the demo library; prints the Linux path of its call log.
register_demo_player() {
  local standin=$1 folder="$WINEPREFIX/drive_c/rousely-demo"
  mkdir -p "$folder"
  : >"$folder/calls.log"
  printf '%s\n' 'journal C:\rousely-demo\calls.log' 'volume 50' \
    'playlist 1 1 0 1 0 0 Library' \
    'playlist 1 101 0 901 0 0 Morning' \
    'playlist 1 102 0 902 0 0 Wake Up' \
    'playlist 1 103 0 903 0 0 Weekend' >"$folder/demo.config"
  wine64 reg add 'HKCU\Software\Rousely Stand-in' /v Config /t REG_SZ /d 'C:\rousely-demo\demo.config' /f \
    </dev/null >/dev/null 2>&1 || return 1
  wine64 "$standin" /register </dev/null >/dev/null 2>&1 || return 1
  echo "$folder/calls.log"
}

# scripts/run's demo music: a few short tones in a folder of their own, music Rousely plays
# itself through Wine's audio, so the fade-in is heard where there is a sound card.
make_demo_music() {  # folder
  local folder=$1 i=0 freq
  mkdir -p "$folder"
  for freq in 440 554 659; do
    i=$((i + 1))
    [ -s "$folder/Tone $i.wav" ] && continue
    gst-launch-1.0 -q audiotestsrc wave=sine freq=$freq volume=0.6 num-buffers=40 samplesperbuffer=4410 \
      ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! wavenc ! filesink location="$folder/Tone $i.wav" \
      </dev/null >/dev/null 2>&1 || { rm -f "$folder/Tone $i.wav"; return 1; }
  done
}

# The demo music as the playlist below, only in a profile that never chose a music source;
# false when one was chosen (it stays) or the write failed.
choose_demo_music() {  # folder
  local key='HKCU\Software\Brackenfold\Rousely' wpath
  wine64 reg query "$key" /v MusicSourceKind </dev/null >/dev/null 2>&1 && return 1
  wpath=$(wine64 winepath -w "$1" </dev/null 2>/dev/null | tr -d '\r') && [ -n "$wpath" ] || return 1
  wine64 reg add "$key" /v MusicSourceKind /t REG_DWORD /d 2 /f </dev/null >/dev/null 2>&1 &&
    wine64 reg add "$key" /v MusicSourcePath /t REG_SZ /d "$wpath" /f </dev/null >/dev/null 2>&1
}

unregister_demo_player() {
  wine64 "$1" /unregister </dev/null >/dev/null 2>&1
  wine64 reg delete 'HKCU\Software\Rousely Stand-in' /f </dev/null >/dev/null 2>&1
  return 0
}

# scripts/soak only: clang's libFuzzer and its sanitizer runtimes.
SOAK_PACKAGES=(clang libclang-rt-14-dev)
