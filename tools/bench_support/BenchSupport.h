// What the alarm benchmark drivers share: the scratch settings they start from and the way they
// print a series of timings.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "player/PlaylistIds.h"
#include "support/ScratchRegistry.h"

namespace bench {

inline const std::wstring kSettings = L"Software\\Brackenfold\\Rousely";

// A configured program (no first-run dialog) whose playlist "Morning" is the stand-in's 11/22/33/44.
inline void WriteConfiguredSettings() {
  ScratchRegistry::CreateKey(L"Software\\Microsoft\\Windows\\CurrentVersion");
  ScratchRegistry::SetDword(kSettings, L"BeenRun", 1);
  ScratchRegistry::SetRaw(kSettings, L"Playlist", REG_BINARY, PlaylistIdsToBytes({11, 22, 33, 44}));
  ScratchRegistry::SetString(kSettings, L"PlaylistName", L"Morning");
}

// Timings in milliseconds, printed as median and worst.
struct Figures {
  std::vector<double> samples;
  void Print(const char* what, const char* unit = "runs") {
    if (samples.empty()) {
      std::printf("%s: no samples\n", what);
      return;
    }
    std::sort(samples.begin(), samples.end());
    std::printf("%s: median %.1f ms, worst %.1f ms (%zu %s)\n", what, samples[samples.size() / 2], samples.back(),
                samples.size(), unit);
  }
  double Median() const { return samples.empty() ? 0 : samples[samples.size() / 2]; }
};

}  // namespace bench
