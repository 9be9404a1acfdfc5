// Benchmark driver for music of the user's own, decoded by Media Foundation and played through
// wave-out. Prints:
//   - open to first sample: a fresh source reader per track, cold (the process's first) and warm;
//   - Start to the first wave-out write: a cold start (a fresh decoding thread), one after a
//     prepare (the warm start a minute before the alarm), and the next track's;
//   - CPU per second of playback, beside the built-in alarm's tone played as long.
// A file of the user's may be named: bench_music [file]; else a generated WAVE tone is played.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "player/BuiltInAlarm.h"
#include "player/FileDecoder.h"
#include "player/FilePlayerBackend.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Print(const char* what, std::vector<double> samples) {
  if (samples.empty()) {
    std::printf("%s: no samples\n", what);
    return;
  }
  std::sort(samples.begin(), samples.end());
  std::printf("%s: median %.1f ms, worst %.1f ms (%zu runs)\n", what, samples[samples.size() / 2], samples.back(),
              samples.size());
}

void Put(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Seconds of a 440 Hz tone, 44.1 kHz stereo, as a music file would be.
std::string ToneWave(int seconds) {
  const std::uint32_t rate = 44100, frames = rate * static_cast<std::uint32_t>(seconds);
  std::string out = "RIFF";
  Put(out, 36 + frames * 4, 4);
  out += "WAVEfmt ";
  Put(out, 16, 4), Put(out, 1, 2), Put(out, 2, 2), Put(out, rate, 4), Put(out, rate * 4, 4), Put(out, 4, 2);
  Put(out, 16, 2);
  out += "data";
  Put(out, frames * 4, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto s = static_cast<std::int16_t>(12000 * std::sin(2 * 3.14159265358979 * 440 * i / rate));
    Put(out, static_cast<std::uint16_t>(s), 2);
    Put(out, static_cast<std::uint16_t>(s), 2);
  }
  return out;
}

double PrivateKiB() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof(counters);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof(counters));
  // Wine leaves PrivateUsage at 0; the commit charge is the same figure on Windows.
  return static_cast<double>(counters.PagefileUsage) / 1024.0;
}

double ProcessCpuMs() {
  FILETIME created, exited, kernel, user;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ticks = [](const FILETIME& f) { return (std::uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

// Percent of one core while the body runs for so long.
template <class Body>
double CpuPercent(std::chrono::seconds length, Body body) {
  const double before = ProcessCpuMs();
  const auto begun = Clock::now();
  body(length);
  const double wall = Ms(Clock::now() - begun);
  return 100.0 * (ProcessCpuMs() - before) / wall;
}

PlayerRequest StartRequest() {
  PlayerRequest request;
  request.op = PlayerOp::kStart;
  request.silence = true;
  return request;
}

// Start to the first block written, on the backend given; nothing when nothing was written.
std::optional<double> StartToFirstWrite(FilePlayerBackend& backend) {
  std::optional<long> before;
  if (backend.Start(StartRequest(), before) != PlayerOutcome::kPlaying) return std::nullopt;
  const auto until = Clock::now() + 5s;
  while (Clock::now() < until) {
    const FilePlayerBackend::Progress p = backend.ReadProgress();
    if (p.firstWrite && p.asked) return Ms(*p.firstWrite - *p.asked);
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const fs::path folder = fs::path(temp) / L"rousely-bench-music";
  fs::create_directories(folder);
  fs::path track = folder / L"tone.wav";
  std::ofstream(track, std::ios::binary) << ToneWave(20);
  if (argc > 1) track = fs::path(argv[1]);
  std::printf("track: %s\n", track.string().c_str());

  const std::shared_ptr<MediaFoundation> library = MediaFoundation::Load();
  if (!library->Available()) {
    std::printf("Media Foundation is not available\n");
    return 1;
  }

  // ---- open to first sample ------------------------------------------------------------------
  {
    MediaFoundationUse mf(library);
    std::vector<double> cold, warm;
    for (int run = 0; run < 11; ++run) {
      const auto begun = Clock::now();
      DecodeError error = DecodeError::kNone;
      std::unique_ptr<TrackDecoder> decoder = TrackDecoder::Open(mf, track.wstring(), error);
      std::vector<std::uint8_t> pcm;
      if (!decoder || decoder->ReadSome(pcm) != TrackDecoder::Read::kData) {
        std::printf("the track does not decode\n");
        return 1;
      }
      (run == 0 ? cold : warm).push_back(Ms(Clock::now() - begun));
    }
    Print("open to first sample, the process's first", cold);
    Print("open to first sample, later tracks", warm);
  }

  // ---- Start to the first wave-out write -------------------------------------------------------
  const MusicSourceSpec source{MusicSourceKind::kFile, track.wstring()};
  std::vector<double> cold, prepared;
  bool device = true;
  for (int run = 0; run < 7 && device; ++run) {
    {
      FilePlayerBackend backend(nullptr);
      backend.SetSource(source);
      const std::optional<double> ms = StartToFirstWrite(backend);
      if (!ms) device = false;
      if (ms) cold.push_back(*ms);
    }
    {
      FilePlayerBackend backend(nullptr);
      backend.SetSource(source);
      backend.Prepare(PlayerRequest{});
      std::this_thread::sleep_for(200ms);  // the minute before the alarm, shortened
      if (const std::optional<double> ms = StartToFirstWrite(backend)) prepared.push_back(*ms);
    }
  }
  if (!device) {
    std::printf("no wave-out device: nothing is written, so no start or CPU figures\n");
    return 0;
  }
  Print("Start to first wave-out write, cold (fresh decoding thread)", cold);
  Print("Start to first wave-out write, prepared a minute before", prepared);

  // ---- CPU per second of playback ----------------------------------------------------------
  const std::chrono::seconds length{10};
  double music = 0;
  const double idleKiB = PrivateKiB();
  {
    FilePlayerBackend backend(nullptr);
    backend.SetSource(source);
    std::optional<long> before;
    PlayerRequest request = StartRequest();
    request.silence = false;
    backend.Start(request, before);
    const double cpuBefore = ProcessCpuMs();
    // Memory at each fifth of the time: what the start costs once, then what playing adds.
    double firstKiB = 0, firstMusic = 0;
    music = CpuPercent(length, [&](std::chrono::seconds s) {
      for (int part = 1; part <= 5; ++part) {
        std::this_thread::sleep_for(s / 5);
        if (part == 1) {
          firstKiB = PrivateKiB();
          firstMusic = static_cast<double>(backend.ReadProgress().blocksWritten) * 0.1;
        }
      }
    });
    const double cpu = ProcessCpuMs() - cpuBefore;
    // A device without a clock of its own (ALSA's file plug-in) takes music faster than real
    // time: per second of music written is the figure that compares.
    const double written = static_cast<double>(backend.ReadProgress().blocksWritten) * 0.1;
    if (written > 0)
      std::printf("music written in %lld s: %.1f s, %.1f ms of CPU per second of music\n",
                  static_cast<long long>(length.count()), written, cpu / written);
    const double lastKiB = PrivateKiB();
    std::printf("private memory: %+.0f KiB for the start, then %+.1f KiB per second of music (Wine's source reader "
                "is known to keep about 6.5)\n",
                firstKiB - idleKiB, written > firstMusic ? (lastKiB - firstKiB) / (written - firstMusic) : 0.0);
  }
  double tone = 0;
  {
    BuiltInAlarm alarm(::GetModuleHandleW(nullptr));
    if (alarm.Start(100)) {
      tone = CpuPercent(length, [](std::chrono::seconds s) { std::this_thread::sleep_for(s); });
      alarm.Stop();
    }
  }
  std::printf("CPU while playing: music file %.2f %% of one core, built-in tone %.2f %%\n", music, tone);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
