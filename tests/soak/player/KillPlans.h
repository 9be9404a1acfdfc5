// Where in the alarm sequence the player dies: a named point, and how exactly the kill lands
// there (at once from the script, or the moment the journal shows a given call). The short run
// takes each point once in a fixed form; the long run draws them from a seeded generator, so a
// failure's seed and run number replay it.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace player_soak {

enum class Point { kWarmStart, kByIds, kRampStep, kPlaybackCheck, kPause, kSnooze };

inline const char* NameOf(Point point) {
  switch (point) {
    case Point::kWarmStart: return "warm-start";
    case Point::kByIds: return "by-ids";
    case Point::kRampStep: return "ramp-step";
    case Point::kPlaybackCheck: return "playback-check";
    case Point::kPause: return "pause";
    case Point::kSnooze: return "snooze";
  }
  return "?";
}

struct KillPlan {
  std::string name;  // the test's name: the point, or the run's number
  Point point = Point::kWarmStart;
  // The kill comes when the journal shows the nth call that matches this line, counted from the
  // point's phase on; empty: the script kills at the point itself.
  std::wstring line;
  int nth = 1;
  // Playback check killed from the script: this long into the ringing, just before the look.
  std::chrono::milliseconds at{19500};
  // The player leaves the first track unplayed, so the check sends Play and looks again.
  bool playerStartsStopped = false;

  std::string Describe() const {
    std::ostringstream text;
    text << NameOf(point);
    if (line.empty()) {
      text << " (at once";
      if (point == Point::kPlaybackCheck) text << ", " << at.count() << " ms into the ringing";
      text << ")";
    } else {
      text << " (on call " << std::string(line.begin(), line.end()) << " #" << nth << ")";
    }
    if (playerStartsStopped) text << ", player starts stopped";
    return text.str();
  }
};

inline void PrintTo(const KillPlan& plan, std::ostream* out) { *out << plan.Describe(); }

// Each point once, in its most telling fixed form.
inline std::vector<KillPlan> NamedPlans() {
  return {
      {"WarmStart", Point::kWarmStart, L""},
      {"ByIds", Point::kByIds, L"Playlist[Morning].SongRepeat=2"},
      {"RampStep", Point::kRampStep, L"SoundVolume=", 6},
      {"PlaybackCheck", Point::kPlaybackCheck, L""},
      {"Pause", Point::kPause, L"Pause"},
      {"Snooze", Point::kSnooze, L"Play"},
  };
}

// Run `index` of the long soak with this seed.
inline KillPlan RandomPlan(std::uint32_t seed, int index) {
  std::seed_seq sequence{seed, static_cast<std::uint32_t>(index)};
  std::mt19937 random(sequence);
  auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
  KillPlan plan;
  plan.name = "run" + std::to_string(index);
  plan.point = static_cast<Point>(pick(6));
  switch (plan.point) {
    case Point::kWarmStart: {
      const wchar_t* calls[] = {L"", L"BrowserWindow", L"BrowserWindow.Minimized=", L"GetITObjectByID "};
      plan.line = calls[pick(4)];
      break;
    }
    case Point::kByIds: {
      // The ramp's silence just before, then each call of the by-ids start.
      const std::pair<const wchar_t*, int> calls[] = {{L"SoundVolume=0", 1},
                                                      {L"Playlist[Morning].SongRepeat=2", 1},
                                                      {L"Playlist[Morning].Shuffle=0", 1},
                                                      {L"Stop", 1},
                                                      {L"Playlist[Morning].Shuffle=0", 2},
                                                      {L"Playlist[Morning].Shuffle=0", 3},
                                                      {L"Playlist[Morning].PlayFirstTrack", 1}};
      const auto& call = calls[pick(7)];
      plan.line = call.first;
      plan.nth = call.second;
      break;
    }
    case Point::kRampStep:
      plan.line = L"SoundVolume=";
      plan.nth = 2 + pick(70);  // the first is the ramp's silence
      break;
    case Point::kPlaybackCheck:
      if (pick(2) == 0) {
        plan.at = std::chrono::milliseconds(6000 + pick(13900));
      } else {
        // The check finds it stopped and sends Play; the kill comes around the Play.
        plan.playerStartsStopped = true;
        const wchar_t* calls[] = {L"PlayerState", L"Play"};
        plan.line = calls[pick(2)];
      }
      break;
    case Point::kPause: {
      const wchar_t* calls[] = {L"", L"Pause"};
      plan.line = calls[pick(2)];
      break;
    }
    case Point::kSnooze: {
      // The answer goes to the player that runs (Play, NextTrack, Stop), which is kept for the
      // snooze a minute away; it dies in one of those calls.
      const std::pair<const wchar_t*, int> calls[] = {{L"Play", 1}, {L"NextTrack", 1}, {L"Stop", 1}};
      const auto& call = calls[pick(3)];
      plan.line = call.first;
      plan.nth = call.second;
      break;
    }
  }
  return plan;
}

}  // namespace player_soak
