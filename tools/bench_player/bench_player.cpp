// Measures the player session over real out-of-process COM against the stand-in server:
// cold activation, per-call round trip while held, a playlist listing, and that an idle session
// lets the server go. Prints figures; judges nothing.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/wruntime_error.h"
#include "player/ITunesSession.h"
#include "tools/fakeitunes/StandInControl.h"

namespace {

double NowMs() {
  // The counter's frequency stays fixed while the system runs, so the static initializer asks for
  // it once, on the first call.
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Multiplying as a double keeps the scaling by 1000 from overflowing a 64-bit tick count.
  return static_cast<double>(now.QuadPart) * 1000.0 / frequency;
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

// Holds COM for main's length.
struct ComApartment {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~ComApartment() {
    // Only a successful CoInitializeEx, S_FALSE included, may be balanced by CoUninitialize.
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

int Run() {
  if (!standin::RunStandIn(L"/register")) {
    std::printf("bench_player: could not register %ls\n", standin::StandInPath().c_str());
    return 1;
  }
  const std::wstring folder = standin::MakeScratchFolder(L"rousely-bench-player");
  standin::Config config;
  config.journal = folder + L"bench.journal";
  // Starts the journal afresh, because the server's process id is read back from it below.
  DeleteFileW(config.journal.c_str());
  constexpr int kPlaylists = 50;
  for (int i = 1; i <= kPlaylists; ++i) {
    // Gives each playlist distinct ids: the first has 1001 and 5001, the last 1050 and 5050.
    config.library.push_back({{1, 1000 + i, 0, 5000 + i}, L"Playlist " + std::to_wstring(i)});
  }
  if (!standin::WriteConfig(config, folder + L"bench.config")) {
    std::printf("bench_player: could not write the stand-in's configuration\n");
    return 1;
  }

  ITunesSession& session = ITunesSession::Instance();
  // The second round is a cold activation only if the first round's server has exited, which the
  // wait at the end of the round checks.
  for (int round = 1; round <= 2; ++round) {
    const double start = NowMs();
    session.Acquire();
    const double activated = NowMs();
    std::printf("bench_player: Acquire from idle, cold activation (round %d): %.1f ms\n", round, activated - start);

    constexpr int kCalls = 200;
    std::vector<double> trips;
    trips.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) {
      const double before = NowMs();
      // Steps through 0 to 100 and then 0 to 98, so no two calls in a row set the same volume.
      session.SetVolume(static_cast<std::uint32_t>(i % 101));
      trips.push_back(NowMs() - before);
    }
    std::printf("bench_player: SetVolume while held, %d calls: median %.3f ms, p90 %.3f ms, max %.3f ms\n", kCalls,
                Percentile(trips, 0.5), Percentile(trips, 0.9), Percentile(trips, 1.0));

    std::vector<std::wstring> names;
    std::vector<PlaylistIds> ids;
    const double listStart = NowMs();
    session.ListPlaylists(names, ids);
    std::printf("bench_player: ListPlaylists of %zu playlists: %.1f ms\n", names.size(), NowMs() - listStart);

    // Read before the release timing starts, so the journal's file access is not counted in it.
    const DWORD pid = standin::LastServerPid(standin::ReadJournal(config.journal));
    const double released = NowMs();
    session.Release();
    const bool exited = standin::WaitForProcessExit(pid, 30000);
    const double gone = NowMs();
    const bool idle = session.UserCount() == 0 && !session.m_app;
    std::printf("bench_player: idle session holds no reference: %s; stand-in %s %.1f ms after the last Release\n",
                idle ? "yes" : "NO", exited ? "exited" : "still running", gone - released);
  }
  standin::RemoveConfig();
  standin::RunStandIn(L"/unregister");
  return 0;
}

}  // namespace

int main() {
  // Declared outside the try, so COM stays up until Run has returned or its exception has been
  // handled.
  ComApartment com;
  if (FAILED(com.hr)) return 1;
  try {
    return Run();
  } catch (const wruntime_error& e) {
    std::printf("bench_player: %ls\n", e.wwhat().c_str());
    return 1;
  }
}
