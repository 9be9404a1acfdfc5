// The alarm sequence on the real frame and message loop, against the stand-in automation server
// over real out-of-process COM: what the player is asked, in order, while the wake-up dialog is
// answered by a script and time moves only when the test moves it.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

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

  // The player calls only, without the server's own start, object and exit lines, and without
  // the player's events and the advising of their sink.
  Lines Calls() const {
    Lines calls;
    for (const auto& line : standin::ReadJournal(m_config.journal)) {
      if (line.rfind(L"start ", 0) == 0 || line == L"exit" || line == L"new Application" ||
          line == L"delete Application" || line == L"Advise" || line == L"Unadvise" || line.rfind(L"event ", 0) == 0)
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
    // The ringing runs on the message loop: until the script has answered it and the player has
    // carried out the answer.
    EXPECT_TRUE(fw::PumpMessagesUntil([&] { return (script.Done() || script.TimedOut()) && Settled(); }, 120000));
    EXPECT_FALSE(script.TimedOut()) << "step " << script.FailedStep() << " never finished";
    EXPECT_TRUE(script.Done());
  }

  // A step: the player has answered the start and plays. Time moves only after it: the fake clock
  // drives the ten seconds after which the built-in alarm takes over, and the real player may
  // take longer than that to start.
  ModalScript::Step PlayerPlays() {
    return [this] { return m_frame->RingingSound() == Ringing::Sound::kPlayer; };
  }
  // A step: something sounds, the player or the built-in alarm.
  ModalScript::Step SomethingSounds() {
    return [this] { return m_frame->RingingSound() != Ringing::Sound::kNone; };
  }

  // The mouse moves now: the system's last-input time changes, and the input reaches the frame as
  // the raw input watch passes it on.
  void MoveTheMouse() {
    m_input.InputAt(m_clock.TickCount());
    m_frame->PostMessage(WM_USER_ACTIVE);
  }
  // A step: the mouse moves, now.
  ModalScript::Step MouseMoves() {
    return [this] {
      MoveTheMouse();
      return true;
    };
  }

  // The minute check finds the alarm or the snooze due at hh:mm on Monday; that ringing runs while
  // the script answers it. A snooze pressed mid-minute rings at its instant, seconds into hh:mm.
  void RingSnoozeAt(int hour, int minute, ModalScript& script) {
    m_clock.SetLocalTime(LocalTimeOn(Mon, hour, minute));
    const UtcMs minuteStart = m_clock.UtcNow();
    if (const std::optional<UtcMs> until = m_frame->SnoozeUntil();
        until && *until > minuteStart && *until < minuteStart + kMsPerMinute)
      m_clock.SetUtc(*until);
    m_frame->CheckDue();
    script.Finally([] { return !Click(IDC_STOP); });
    script.Start();
    MSG msg;
    ASSERT_TRUE(::PeekMessageW(&msg, m_frame->m_hWnd, WM_ALARM_DUE, WM_ALARM_DUE, PM_REMOVE));
    ::DispatchMessageW(&msg);
    EXPECT_TRUE(fw::PumpMessagesUntil([&] { return (script.Done() || script.TimedOut()) && Settled(); }, 120000));
    EXPECT_FALSE(script.TimedOut()) << "step " << script.FailedStep() << " never finished";
    EXPECT_TRUE(script.Done());
  }

  // A snooze made by the user: Test Launch, the music plays, Snooze.
  void SnoozeARinging() {
    ModalScript script;
    script.Then([] { return WakeUp() != nullptr; }).Then(PlayerPlays()).Then([] { return Click(IDOK); });
    RunAlarmWith(script);
    ASSERT_TRUE(m_frame->Snoozing());
  }

  // Time runs on after the answer for longer than a whole ramp: a ramp or a timer that outlived
  // its ringing would show now.
  void LetTimeRunOn() {
    for (int step = 0; step < 100; ++step) {
      m_clock.Advance(kRampInterval);
      fw::PumpMessagesUntil([] { return false; }, 2);
    }
    EXPECT_TRUE(fw::PumpMessagesUntil([&] { return Settled(); }, 20000));
  }

  // How often a server was started.
  int ServerStarts() const {
    const Lines journal = standin::ReadJournal(m_config.journal);
    return static_cast<int>(std::count_if(journal.begin(), journal.end(),
                                          [](const std::wstring& line) { return line.rfind(L"start ", 0) == 0; }));
  }
  // The lines of the journal since the last server started.
  Lines LastServersLines() const {
    const Lines journal = standin::ReadJournal(m_config.journal);
    auto start = journal.end();
    for (auto it = journal.begin(); it != journal.end(); ++it)
      if (it->rfind(L"start ", 0) == 0) start = it;
    return start == journal.end() ? Lines{} : Lines(start, journal.end());
  }
  // The program holds an application object of the running server.
  bool PlayerHeld() const {
    const Lines lines = LastServersLines();
    return std::count(lines.begin(), lines.end(), L"new Application") >
           std::count(lines.begin(), lines.end(), L"delete Application");
  }
  // Every application object the program obtained from the last server has been let go, and
  // the server, which nobody holds then, ends.
  bool PlayerLetGo() const {
    if (PlayerHeld()) return false;
    return standin::WaitForProcessExit(standin::LastServerPid(standin::ReadJournal(m_config.journal)), 10000);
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

// Holds every thread of the running stand-in server: a call to it waits until Release.
class HeldServer {
 public:
  explicit HeldServer(DWORD pid) : m_pid(pid) { Each(::SuspendThread); }
  ~HeldServer() { Release(); }
  HeldServer(const HeldServer&) = delete;
  HeldServer& operator=(const HeldServer&) = delete;
  void Release() {
    if (m_held) Each(::ResumeThread);
    m_held = false;
  }

 private:
  template <class Action>
  void Each(Action action) {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
      if (entry.th32OwnerProcessID != m_pid) continue;
      if (const HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
        action(thread);
        ::CloseHandle(thread);
      }
    }
    ::CloseHandle(snapshot);
  }
  DWORD m_pid;
  bool m_held = true;
};

inline Lines ByIdsCalls() {
  return {
      L"GetITObjectByID 11 22 33 44", L"Playlist[Morning].SongRepeat=2", L"Playlist[Morning].Shuffle=0",     L"Stop",
      L"Playlist[Morning].Shuffle=0", L"Playlist[Morning].Shuffle=0",    L"Playlist[Morning].PlayFirstTrack"};
}

}  // namespace alarm_tests
