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
#include "tools/fakeitunes/StandInControl.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr UINT kTrayIconId = 130;
constexpr UINT kExitCommand = 57665;
constexpr UINT kTestLaunchCommand = 32777;
constexpr int kStop = 1015;
const wchar_t kSettingsPath[] = L"Software\\Brackenfold\\Rousely";
constexpr std::int16_t kAmplitude = 12000;

std::wstring Environment(const wchar_t* name) {
  wchar_t value[2048];
  const DWORD n = ::GetEnvironmentVariableW(name, value, 2048);
  return n > 0 && n < 2048 ? std::wstring(value, n) : std::wstring();
}

void SetDword(const wchar_t* name, DWORD value) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsPath, name, REG_DWORD, &value, sizeof(value));
}
void SetString(const wchar_t* name, const std::wstring& value) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsPath, name, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void Put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Two seconds of a square wave at kAmplitude, 16-bit stereo: every sample of it is ±kAmplitude.
std::string SquareWave() {
  constexpr std::uint32_t kRate = 44100;
  constexpr std::uint32_t kSamples = kRate * 2 * 2;
  std::string out = "RIFF";
  Put32(out, 36 + kSamples * 2);
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, 2);
  Put32(out, kRate);
  Put32(out, kRate * 4);
  Put16(out, 4);
  Put16(out, 16);
  out += "data";
  Put32(out, kSamples * 2);
  for (std::uint32_t i = 0; i < kSamples; ++i)
    Put16(out, static_cast<std::uint16_t>((i / 2) % 50 < 25 ? kAmplitude : -kAmplitude));
  return out;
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
    m_capture = L"Z:" + capture;
    std::replace(m_capture.begin(), m_capture.end(), L'/', L'\\');
    std::error_code ignored;
    fs::remove(m_capture, ignored);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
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
    const DWORD told = 1;
    ::RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsPath, L"TrayHintShown", REG_DWORD, &told, sizeof(told));
    SetDword(L"BeenRun", 1);
    SetDword(L"MuteOnReturn", 0);
    // At full volume from the first sample, so every sample heard is the wave's own.
    SetDword(L"IncreaseVolume", 0);
    SetDword(L"MusicSourceKind", 2);
    SetString(L"MusicSourcePath", m_folder.wstring());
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
  ASSERT_TRUE(program.Started());
  HWND frame = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (frame = FindMainFrame(program.Id())) != nullptr; }, 20s));
  ASSERT_TRUE(WaitUntil([&] { return TrayIconPresent(frame, kTrayIconId); }, 10s));

  ::PostMessageW(frame, WM_COMMAND, kTestLaunchCommand, 0);
  HWND wakeUp = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (wakeUp = FindWindowTitled(program.Id(), L"WAKE UP")) != nullptr; }, 20s));
  // A second of the wave, at the full volume: the folder's music, not the built-in alarm's tone.
  EXPECT_TRUE(WaitUntil([&] { return HeardOfTheWave() >= 44100 * 2; }, 30s))
      << "heard " << HeardOfTheWave() << " samples of the wave";
  EXPECT_EQ(0u, Foreign()) << "samples that are neither the wave nor silence";
  EXPECT_EQ(nullptr, FindWindowTitled(program.Id(), L"Rousely")) << "a message box stands over the ringing";

  ::PostMessageW(wakeUp, WM_COMMAND, MAKEWPARAM(kStop, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(wakeUp, kStop)));
  EXPECT_TRUE(WaitUntil([&] { return FindWindowTitled(program.Id(), L"WAKE UP") == nullptr; }, 5s));
  ::PostMessageW(frame, WM_COMMAND, kExitCommand, 0);
  EXPECT_TRUE(program.WaitForExit(5000));
  EXPECT_EQ(0u, program.ExitCode());
}

}  // namespace
