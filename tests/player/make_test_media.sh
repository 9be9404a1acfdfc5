#!/bin/sh
# Makes the compressed test tracks with GStreamer's own encoders, when they are installed: a
# second of a tone in each format Media Foundation decodes under Wine, and a truncated MP3.
# Without the encoders it makes none, and the tests of those formats skip.
set -u
out=$1
mkdir -p "$out"
rm -f "$out"/*
if ! command -v gst-launch-1.0 >/dev/null 2>&1; then
  echo "no gst-launch-1.0: no compressed test tracks"
  exit 0
fi
tone() {  # rate channels encoder... file
  rate=$1 channels=$2 file=$3
  shift 3
  gst-launch-1.0 -q audiotestsrc wave=sine freq=440 volume=0.5 num-buffers=10 samplesperbuffer=$((rate / 10)) \
    ! "audio/x-raw,rate=$rate,channels=$channels" ! audioconvert ! "$@" ! filesink location="$out/$file" \
    >/dev/null 2>&1 || { rm -f "$out/$file"; echo "could not make $file"; }
}
tone 44100 2 tone.mp3 lamemp3enc
tone 22050 1 tone.flac flacenc
tone 48000 2 tone.m4a avenc_aac ! mp4mux
tone 44100 2 tone.wma avenc_wmav2 ! avmux_asf
if [ -s "$out/tone.mp3" ]; then
  size=$(wc -c <"$out/tone.mp3")
  head -c $((size / 2)) "$out/tone.mp3" >"$out/truncated.mp3"
fi
ls "$out"
