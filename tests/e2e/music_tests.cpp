// The real rousely.exe with a music folder of the user's own and no iTunes registered: Test
// Launch rings and the folder is heard. ALSA's file plug-in (set up in the test's HOME) takes
// what Wine's audio plays, so the samples written are checked, not when they were written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "support/ProgramSettings.h"
#include "support/TestEnvironment.h"
#include "support/WaveFile.h"
#include "tools/fakeitunes/StandInControl.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int16_t kAmplitude = 12000;

// Two seconds of a square wave at kAmplitude, 16-bit stereo: every sample of it is ±kAmplitude.
std::string SquareWave() {
  constexpr std::uint32_t kRate = 44100;
  std::vector<std::int16_t> samples(kRate * 2 * 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>((i / 2) % 50 < 25 ? kAmplitude : -kAmplitude);
  return Wave(kRate, 2, samples);
}

// Wine's audio driver set to ALSA while the test runs, so the file plug-in takes what is played.
class AlsaDriver {
 public:
  AlsaDriver() {
    static constexpr wchar_t kAlsa[] = L"alsa";
    ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"Audio", REG_SZ, kAlsa, sizeof(kAlsa));
  }
  ~AlsaDriver() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"Audio"); }
  AlsaDriver(const AlsaDriver&) = delete;
  AlsaDriver& operator=(const AlsaDriver&) = delete;

 private:
  static constexpr const wchar_t* kKey = L"Software\\Wine\\Drivers";
};

class MusicProgram : public testing::Test {
 protected:
  void SetUp() override {
    const std::wstring capture = Environment(L"ROUSELY_AUDIO_CAPTURE");
    if (capture.empty()) GTEST_SKIP() << "no ALSA capture set up (ROUSELY_AUDIO_CAPTURE)";
    m_capture = FromUnix(capture);
    std::error_code ignored;
    fs::remove(m_capture, ignored);
    ForgetSettings();
    // No iTunes at all: only Rousely's own player can sound the music.
    standin::RunStandIn(L"/unregister");
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    m_folder = fs::path(temp) / L"rousely-e2e-music" / L"Morning";
    fs::remove_all(m_folder.parent_path(), ignored);
    fs::create_directories(m_folder);
    // A file that is no music comes first in name order and is skipped.
    std::ofstream(m_folder / L"0 notes.mp3", std::ios::binary) << "not music at all";
    const std::string wave = SquareWave();
    std::ofstream(m_folder / L"1 square.wav", std::ios::binary).write(wave.data(), static_cast<std::streamsize>(wave.size()));
    SetDwordSetting(L"TrayHintShown", 1);
    SetDwordSetting(L"BeenRun", 1);
    SetDwordSetting(L"MuteOnReturn", 0);
    // At full volume from the first sample, so every sample heard is the wave's own.
    SetDwordSetting(L"IncreaseVolume", 0);
    SetDwordSetting(L"MusicSourceKind", 2);
    SetStringSetting(L"MusicSourcePath", m_folder.wstring());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_folder.parent_path(), ignored);
  }

  std::vector<std::int16_t> Captured() const {
    std::ifstream in(fs::path(m_capture), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }
  // The wave's own samples among those written (the output pads with silence).
  std::size_t HeardOfTheWave() const {
    const std::vector<std::int16_t> samples = Captured();
    return static_cast<std::size_t>(std::count_if(samples.begin(), samples.end(), [](std::int16_t s) {
      return s == kAmplitude || s == -kAmplitude;
    }));
  }
  std::size_t Foreign() const {
    const std::vector<std::int16_t> samples = Captured();
    return static_cast<std::size_t>(std::count_if(samples.begin(), samples.end(), [](std::int16_t s) {
      return s != 0 && s != kAmplitude && s != -kAmplitude;
    }));
  }

  AlsaDriver m_driver;
  fs::path m_folder;
  std::wstring m_capture;
  const std::wstring m_exe = BesideThisProgram(L"rousely.exe");
};

TEST_F(MusicProgram, TestLaunchPlaysTheMusicFolderWithoutITunes) {
  Process program(m_exe);
  const StartedProgram started = WaitForFrameAndIcon(program);
  ASSERT_TRUE(started.Up()) << started.problem;
  HWND frame = started.frame;

  PostCommand(frame, ID_TEST_LAUNCH);
  HWND wakeUp = nullptr;
  ASSERT_TRUE((wakeUp = WaitForWindowTitled(program.Id(), L"WAKE UP", 20s)) != nullptr);
  // A second of the wave, at the full volume: the folder's music, not the built-in alarm's tone.
  EXPECT_TRUE(WaitUntil([&] { return HeardOfTheWave() >= 44100 * 2; }, 30s))
      << "heard " << HeardOfTheWave() << " samples of the wave";
  EXPECT_EQ(0u, Foreign()) << "samples that are neither the wave nor silence";
  EXPECT_EQ(nullptr, FindWindowTitled(program.Id(), L"Rousely")) << "a message box stands over the ringing";

  ClickButton(wakeUp, IDC_STOP);
  EXPECT_TRUE(WaitForWindowGone(program.Id(), L"WAKE UP", 5s));
  PostCommand(frame, ID_APP_EXIT);
  EXPECT_TRUE(program.WaitForExit(5000));
  EXPECT_EQ(0u, program.ExitCode());
}

}  // namespace
