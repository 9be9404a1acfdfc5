// The alarm sequence on the real frame and message loop, against the stand-in automation server
// over real out-of-process COM: what the player is asked, in order, while the wake-up dialog is
// answered by a script and time moves only when the test moves it.
#pragma once

#include <algorithm>
#include <functional>

#include "FrameFixture.h"
#include "player/ITunesSession.h"
#include "support/ModalScript.h"
#include "tools/fakeitunes/StandInControl.h"

namespace alarm_tests {

using namespace std::chrono_literals;
using Lines = std::vector<std::wstring>;

inline const PlaylistIds kMorningIds{11, 22, 33, 44};
constexpr auto kRampInterval = 142ms;  // 10 seconds over 70 steps

// The built-in alarm's sound output as the frame drives it: every call, and the state it leaves.
class SoundRecorder final : public AlarmSound {
 public:
  bool Start(unsigned volume) override {
    calls.push_back(L"Start " + std::to_wstring(volume));
    sounding = deviceWorks;
    paused = false;
    this->volume = volume;
    return deviceWorks;
  }
  void SetVolume(unsigned volume) override {
    calls.push_back(L"SetVolume " + std::to_wstring(volume));
    this->volume = volume;
  }
  void Pause() override {
    calls.push_back(L"Pause");
    paused = true;
  }
  void Resume() override {
    calls.push_back(L"Resume");
    paused = false;
  }
  void Stop() override {
    calls.push_back(L"Stop");
    sounding = paused = false;
  }

  bool deviceWorks = true;  // false: as a machine whose wave-out device cannot be opened
  bool sounding = false;
  bool paused = false;
  unsigned volume = 0;
  std::vector<std::wstring> calls;
};

class AlarmTest : public FrameTest {
 protected:
  static void TearDownTestSuite() {
    standin::RemoveConfig();
    standin::RunStandIn(L"/unregister");
  }

  void SetUp() override {
    FrameTest::SetUp();
    m_alarmSound = &m_sound;
    ASSERT_TRUE(standin::RunStandIn(L"/register"));
    const std::wstring folder = standin::MakeScratchFolder(L"rousely-alarm-tests");
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');  // a parameterised test's name has a slash
    m_configFile = folder + std::wstring(name.begin(), name.end()) + L".config";
    m_config.journal = folder + std::wstring(name.begin(), name.end()) + L".journal";
    ::DeleteFileW(m_config.journal.c_str());
    m_config.library = {{{1, 1, 0, 1}, L"Library"}, {kMorningIds, L"Morning", 1, false}};
    ASSERT_TRUE(standin::WriteConfig(m_config, m_configFile));

    ScratchRegistry::SetRaw(kSettingsPath, L"Playlist", REG_BINARY, PlaylistIdsToBytes(kMorningIds));
    ScratchRegistry::SetString(kSettingsPath, L"PlaylistName", L"Morning");
    ScratchRegistry::SetDword(kSettingsPath, L"IncreaseTime", 10);
    ScratchRegistry::SetDword(kSettingsPath, L"MuteOnReturn", 0);
  }

  void TearDown() override {
    FrameTest::TearDown();
    while (ITunesSession::Instance().UserCount() > 0) ITunesSession::Instance().Release();
    ::DeleteFileW(m_config.journal.c_str());
    ::DeleteFileW(m_configFile.c_str());
  }

  // The player calls only, without the server's own start, object and exit lines.
  Lines Calls() const {
    Lines calls;
    for (const auto& line : standin::ReadJournal(m_config.journal)) {
      if (line.rfind(L"start ", 0) == 0 || line == L"exit" || line == L"new Application" ||
          line == L"delete Application")
        continue;
      calls.push_back(line);
    }
    return calls;
  }
  bool Called(const std::wstring& line) const {
    const Lines calls = Calls();
    return std::find(calls.begin(), calls.end(), line) != calls.end();
  }
  int CountOf(const std::wstring& prefix) const {
    const Lines calls = Calls();
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const std::wstring& l) { return l.rfind(prefix, 0) == 0; }));
  }

  static HWND WakeUp() { return FindVisibleDialog(L"WAKE UP"); }
  static bool Click(int id) {
    HWND dialog = WakeUp();
    if (!dialog) return false;
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
    return true;
  }
  // A step that moves time on a little at each tick until the condition holds.
  ModalScript::Step AdvanceUntil(std::function<bool()> condition, std::chrono::milliseconds step = kRampInterval) {
    return [this, condition = std::move(condition), step] {
      if (condition()) return true;
      m_clock.Advance(step);
      return false;
    };
  }

  // Runs the alarm sequence (Test Launch) while the script answers it.
  void RunAlarmWith(ModalScript& script, UINT command = ID_TEST_LAUNCH) {
    // A step that never finishes must not leave the dialogs up: answer them all with Stop.
    script.Finally([] { return !Click(IDC_STOP); });
    script.Start();
    m_frame->SendMessage(WM_COMMAND, command);
    EXPECT_FALSE(script.TimedOut()) << "step " << script.FailedStep() << " never finished";
    EXPECT_TRUE(script.Done());
  }

  // A step: the mouse moves, now.
  ModalScript::Step MouseMoves() {
    return [this] {
      m_input.InputAt(m_clock.TickCount() + 1);
      return true;
    };
  }

  // The minute check finds the snooze due at hh:mm on Monday; that ringing runs while the script
  // answers it.
  void RingSnoozeAt(int hour, int minute, ModalScript& script) {
    m_clock.SetLocalTime(LocalTimeOn(Mon, hour, minute));
    m_frame->CheckDue();
    script.Start();
    MSG msg;
    ASSERT_TRUE(::PeekMessageW(&msg, m_frame->m_hWnd, WM_ALARM_DUE, WM_ALARM_DUE, PM_REMOVE));
    ::DispatchMessageW(&msg);
    EXPECT_TRUE(script.Done());
  }

  // Lets the ramps finish and return their session uses.
  void DrainRamps() {
    EXPECT_TRUE(fw::PumpMessagesUntil(
        [&] {
          m_clock.Advance(kRampInterval);
          return ITunesSession::Instance().UserCount() == 0;
        },
        20000));
  }

  static Lines Volumes(const Lines& calls) {
    Lines volumes;
    for (const auto& line : calls)
      if (line.rfind(L"SoundVolume=", 0) == 0) volumes.push_back(line);
    return volumes;
  }

  // The balloons the tray showed, as "title|text".
  Lines Balloons() const {
    Lines balloons;
    for (const ShellCall& call : m_shell.calls)
      if (call.message == NIM_MODIFY && (call.flags & NIF_INFO)) balloons.push_back(call.infoTitle + L"|" + call.info);
    return balloons;
  }

  standin::Config m_config;
  std::wstring m_configFile;
  SoundRecorder m_sound;
};

inline Lines ByIdsCalls() {
  return {
      L"GetITObjectByID 11 22 33 44", L"Playlist[Morning].SongRepeat=2", L"Playlist[Morning].Shuffle=0",     L"Stop",
      L"Playlist[Morning].Shuffle=0", L"Playlist[Morning].Shuffle=0",    L"Playlist[Morning].PlayFirstTrack"};
}

}  // namespace alarm_tests
