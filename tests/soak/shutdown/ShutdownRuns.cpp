#include "ShutdownRuns.h"

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "StoredSettingsCheck.h"
#include "support/ProgramProcess.h"
#include "support/ProgramSettings.h"
#include "support/StandInJournal.h"
#include "support/StandInMorning.h"
#include "player/PlaylistIds.h"
#include "res/resource.h"
#include "tools/fakeitunes/StandInControl.h"

namespace shutdown_soak {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr long kPlayerVolume = 50;
// Windows waits this long for a window's answer at log-off before it offers to end the program.
constexpr UINT kLogOffAnswerMs = 5000;
constexpr auto kExitPatience = 10s;  // how long a late exit is still timed before the process is ended
// The hour the OK run chooses for the first alarm (8:00 Monday to Friday, enabled, at first).
constexpr int kChosenHour = 5;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool IsFirstRun(State state) { return state == State::FirstRunBox || state == State::FirstRunDialog; }

// The user touches the mouse.
void MoveMouse() {
  INPUT moves[2] = {};
  moves[0].type = moves[1].type = INPUT_MOUSE;
  moves[0].mi.dwFlags = moves[1].mi.dwFlags = MOUSEEVENTF_MOVE;
  moves[0].mi.dx = 4;
  moves[1].mi.dx = -4;
  ::SendInput(2, moves, sizeof(INPUT));
}

void Choose(HWND dialog, int comboId, int index) {
  HWND combo = ::GetDlgItem(dialog, comboId);
  ::SendMessageW(combo, CB_SETCURSEL, index, 0);
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

bool AnyThreadOf(DWORD processId) {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  bool found = false;
  for (BOOL more = ::Thread32First(snapshot, &entry); more && !found; more = ::Thread32Next(snapshot, &entry))
    found = entry.th32OwnerProcessID == processId;
  ::CloseHandle(snapshot);
  return found;
}

// What the journal says the player was left doing: not playing, at the volume it had.
std::vector<std::string> PlayerProblems(const std::vector<std::wstring>& journal, const char* when) {
  std::vector<std::string> problems;
  std::ptrdiff_t lastPlay = -1, lastStop = -1;
  std::wstring lastVolume;
  for (std::size_t i = 0; i < journal.size(); ++i) {
    const std::wstring& line = journal[i];
    const bool firstTrack = line.size() >= 15 && line.compare(line.size() - 15, 15, L".PlayFirstTrack") == 0;
    if (line == L"Play" || firstTrack) lastPlay = static_cast<std::ptrdiff_t>(i);
    if (line == L"Stop") lastStop = static_cast<std::ptrdiff_t>(i);
    if (line.rfind(L"SoundVolume=", 0) == 0) lastVolume = line;
  }
  if (lastPlay > lastStop) problems.push_back(std::string("the player was left playing ") + when);
  if (!lastVolume.empty() && lastVolume != L"SoundVolume=" + std::to_wstring(kPlayerVolume))
    problems.push_back(std::string("the player's volume was left changed ") + when + " (" +
                       std::string(lastVolume.begin(), lastVolume.end()) + ")");
  return problems;
}

// The run's own steps and the player's calls as they came: when the player was started, and
// the story of a slow or failed run.
class Timeline {
 public:
  explicit Timeline(std::wstring journal) : m_journal(std::move(journal)), m_watcher([this] { Watch(); }) {}
  ~Timeline() { StopWatching(); }
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  void Mark(const std::string& step) {
    std::lock_guard lock(m_lock);
    m_events.push_back({Clock::now(), step, kNoLine});
  }
  void StopWatching() {
    m_watching = false;
    if (m_watcher.joinable()) m_watcher.join();
  }
  // When the player's journal line of this index was first seen; none when it never was.
  std::optional<Clock::time_point> LineSeenAt(std::size_t index) {
    std::lock_guard lock(m_lock);
    for (const Event& event : m_events)
      if (event.line == index) return event.at;
    return std::nullopt;
  }
  // Every event, in milliseconds from the given instant, to stderr.
  void Print(Clock::time_point zero) {
    StopWatching();
    std::lock_guard lock(m_lock);
    std::stable_sort(m_events.begin(), m_events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    for (const Event& event : m_events)
      std::fprintf(stderr, "  %6lld ms  %s\n",
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(event.at - zero).count()),
                   event.what.c_str());
  }

 private:
  static constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);
  struct Event {
    Clock::time_point at;
    std::string what;
    std::size_t line;  // the journal's line, or kNoLine for the run's own steps
  };
  void Watch() {
    std::size_t seen = 0;
    while (m_watching) {
      const auto lines = standin::ReadJournal(m_journal);
      {
        std::lock_guard lock(m_lock);
        for (; seen < lines.size(); ++seen)
          m_events.push_back({Clock::now(), "player: " + std::string(lines[seen].begin(), lines[seen].end()), seen});
      }
      std::this_thread::sleep_for(5ms);
    }
  }

  const std::wstring m_journal;
  std::atomic<bool> m_watching{true};
  std::mutex m_lock;
  std::vector<Event> m_events;
  std::thread m_watcher;  // last: it starts at once and uses the members above
};

}  // namespace

const char* NameOf(State state) {
  switch (state) {
    case State::FirstRunBox:
      return "first-run-box";
    case State::FirstRunDialog:
      return "first-run-dialog";
    case State::Configuration:
      return "configuration";
    case State::ConfigurationOk:
      return "configuration-ok";
    case State::Ramp:
      return "ramp";
    case State::WakeUp:
      return "wake-up";
    case State::Pause:
      return "pause";
  }
  return "?";
}

const char* NameOf(Request request) {
  switch (request) {
    case Request::Exit:
      return "exit";
    case Request::EndSession:
      return "end-session";
    case Request::Close:
      return "close";
  }
  return "?";
}

DelayRange DelaysFor(State state) {
  switch (state) {
    case State::FirstRunBox:
      return {0, 1500};  // from the frame's appearing: start-up, the box
    case State::FirstRunDialog:
      return {0, 3000};  // from the frame's appearing: start-up, the player's start, the dialog
    case State::Configuration:
      return {0, 2500};  // from Configure: the player's start, the lists, the dialog
    case State::ConfigurationOk:
      return {-60, 250};  // around the OK: its writes, the reload it asks for
    case State::Ramp:
      return {0, 4500};  // from Test Launch: the player's start, the dialog, the first third of the ramp
    case State::WakeUp:
      return {0, 2500};  // from the dialog's appearing
    case State::Pause:
      return {0, 1500};  // from the input: the watch seeing it, the pause, the idle watch
  }
  return {0, 0};
}

ShutdownRunner::ShutdownRunner()
    : m_exe(BesideThisProgram(L"rousely.exe")), m_folder(standin::MakeScratchFolder(L"rousely-shutdown")) {}

ShutdownRunner::~ShutdownRunner() {
  standin::RemoveConfig();
  standin::RunStandIn(L"/unregister");
  ForgetSettings();
  RemoveStartupEntry();
}

bool ShutdownRunner::UsePlayer(bool registered) {
  if (m_playerRegistered == static_cast<int>(registered)) return true;
  if (!standin::RunStandIn(registered ? L"/register" : L"/unregister")) return false;
  m_playerRegistered = registered;
  return true;
}

Outcome ShutdownRunner::Run(const Plan& plan) {
  Outcome outcome;
  auto problem = [&](std::string text) { outcome.problems.push_back(std::move(text)); };
  const int run = ++m_runs;

  ForgetSettings();
  RemoveStartupEntry();
  if (!UsePlayer(plan.state != State::FirstRunBox)) {
    problem("the stand-in player could not be registered or unregistered");
    return outcome;
  }
  standin::Config config;
  config.journal = m_folder + L"run-" + std::to_wstring(run) + L".journal";
  config.volume = kPlayerVolume;
  config.library = MorningLibrary();
  ::DeleteFileW(config.journal.c_str());
  if (!standin::WriteConfig(config, m_folder + L"standin.config")) {
    problem("the stand-in's configuration could not be written");
    return outcome;
  }
  if (!IsFirstRun(plan.state)) {
    SetDwordSetting(L"BeenRun", 1);
    SetDwordSetting(L"TrayHintShown", 1);  // a profile that ran before was told where the icon is
    ChooseMorningInSettings();
    SetDwordSetting(L"IncreaseVolume", plan.state == State::WakeUp ? 0 : 1);
    SetDwordSetting(L"IncreaseTime", 10);
    // Only the pause run watches the input: a stray mouse move elsewhere changes nothing.
    SetDwordSetting(L"MuteOnReturn", plan.state == State::Pause ? 1 : 0);
  }

  Timeline timeline(config.journal);
  timeline.Mark("start");
  if (const char* debug = std::getenv("SHUTDOWN_PROGRAM_WINEDEBUG")) ::SetEnvironmentVariableA("WINEDEBUG", debug);
  Process program(m_exe);
  if (!program.Started()) {
    problem("rousely.exe did not start");
    return outcome;
  }
  HWND frame = nullptr;
  if (!WaitUntil([&] { return (frame = FindMainFrame(program.Id())) != nullptr; }, 20s)) {
    problem("the main frame never appeared");
    return outcome;
  }
  auto reach = [&](const wchar_t* title) {
    if (WaitForWindowTitled(program.Id(), title, 20s)) return true;
    outcome.stateReached = false;
    problem("the state was not reached: no window \"" + std::string(title, title + wcslen(title)) + "\"");
    return false;
  };

  // What the run does at the state's beginning, from which the delay counts.
  std::function<void()> begin = [] {};
  StoredValues before, expectedAfterOk;
  if (!IsFirstRun(plan.state)) {
    if (!WaitUntil([&] { return TrayIconPresent(frame, IDI_TRAY_ICON_ID); }, 10s)) problem("no tray icon");
    // Start-up writes the missing defaults, "AlarmEnabled" last; the run compares against what
    // stands after it.
    WaitUntil([&] { return StoredSettings().count(L"AlarmEnabled") > 0; }, 10s);
    before = WithoutProgress(StoredSettings());
    switch (plan.state) {
      case State::Configuration:
        begin = [&] { PostCommand(frame, ID_CONFIGURE); };
        break;
      case State::ConfigurationOk: {
        PostCommand(frame, ID_CONFIGURE);
        if (!reach(L"Configure Alarms")) break;
        HWND dialog = FindWindowTitled(program.Id(), L"Configure Alarms");
        Choose(dialog, IDC_HOUR, kChosenHour);
        ::SendMessageW(::GetDlgItem(dialog, IDC_SHUFFLE), BM_CLICK, 0, 0);
        // OK writes all of it or none: the first alarm at the new hour, the shuffle on, and the
        // options no start-up writes.
        expectedAfterOk = before;
        expectedAfterOk[L"Alarms"] = {REG_BINARY, {static_cast<BYTE>(kChosenHour * 64 & 0xff),
                                                   static_cast<BYTE>(kChosenHour * 64 >> 8), 0xBE}};
        expectedAfterOk[L"Shuffle"] = Dword(1);
        for (const wchar_t* name : {L"FallbackSound", L"RestoreVolume", L"WakeComputer"})
          expectedAfterOk[name] = Dword(1);
        expectedAfterOk[L"StopRingingAfter"] = Dword(0);
        begin = [frame, dialog] { ClickButton(dialog, IDOK); };
        break;
      }
      case State::Ramp:
        begin = [&] { PostCommand(frame, ID_TEST_LAUNCH); };
        break;
      case State::WakeUp:
        PostCommand(frame, ID_TEST_LAUNCH);
        reach(L"WAKE UP");
        break;
      case State::Pause:
        PostCommand(frame, ID_TEST_LAUNCH);
        reach(L"WAKE UP");
        // The input watch takes its starting point as the dialog comes up.
        std::this_thread::sleep_for(300ms);
        begin = [] { MoveMouse(); };
        break;
      default:
        break;
    }
  }

  // The request, on a thread of its own: a log-off's sends block, and the OK may follow them.
  Clock::time_point requested;
  std::size_t linesBeforeRequest = 0;
  std::vector<std::string> atReturn;
  auto request = [&] {
    linesBeforeRequest = standin::ReadJournal(config.journal).size();
    timeline.Mark("request");
    requested = Clock::now();
    switch (plan.request) {
      case Request::Exit:
        PostCommand(frame, ID_APP_EXIT);
        break;
      case Request::Close:
        if (!plan.sendClose) {
          ::PostMessageW(frame, WM_CLOSE, 0, 0);
        } else if (!::SendMessageTimeoutW(frame, WM_CLOSE, 0, 0, SMTO_NORMAL, kLogOffAnswerMs, nullptr) &&
                   ::IsWindow(frame)) {
          atReturn.push_back("no answer to a sent WM_CLOSE within 5 s");
        }
        break;
      case Request::EndSession: {
        DWORD_PTR answer = 0;
        if (!::SendMessageTimeoutW(frame, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, kLogOffAnswerMs,
                                   &answer)) {
          if (::IsWindow(frame)) atReturn.push_back("no answer to WM_QUERYENDSESSION within 5 s");
          break;
        }
        if (!answer) atReturn.push_back("WM_QUERYENDSESSION refused the log-off");
        if (!::SendMessageTimeoutW(frame, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, kLogOffAnswerMs,
                                   &answer)) {
          if (::IsWindow(frame)) atReturn.push_back("no answer to WM_ENDSESSION within 5 s");
          break;
        }
        timeline.Mark("WM_ENDSESSION returned");
        // From here the system may end the process. The icon must be gone; the player is told
        // just after the answer (COM refuses calls while the log-off waits for it), and is
        // judged once the process has ended.
        if (TrayIconPresent(frame, IDI_TRAY_ICON_ID)) atReturn.push_back("the tray icon was still there");
        break;
      }
    }
  };
  std::thread requester;
  timeline.Mark("state reached");
  if (plan.delayMs >= 0) {
    timeline.Mark("begin");
    begin();
    std::this_thread::sleep_for(std::chrono::milliseconds(plan.delayMs));
    requester = std::thread(request);
  } else {
    requester = std::thread(request);
    std::this_thread::sleep_for(std::chrono::milliseconds(-plan.delayMs));
    timeline.Mark("begin");
    begin();
  }
  requester.join();
  for (std::string& text : atReturn) problem(std::move(text));

  // Gone within the goal; a later end is still timed, for the figure.
  const auto deadline = requested + kExitPatience;
  while (program.Running() && Clock::now() < deadline) program.WaitForExit(10);
  if (program.Running()) {
    problem("still running 10 s after the request");
  } else {
    outcome.exitMs = MsSince(requested);
    timeline.Mark("process ended");
    if (program.ExitCode() != 0) problem("exit code " + std::to_string(program.ExitCode()));
    if (AnyThreadOf(program.Id())) problem("a thread of the process was left");
    if (!TopLevelWindowsOf(program.Id()).empty()) problem("a window of the process was left");
    if (TrayIconPresent(frame, IDI_TRAY_ICON_ID)) problem("the tray icon was left behind");
  }

  // The player: stopped, at its own volume, and let go (its server ends with its last object).
  timeline.StopWatching();
  const auto journal = standin::ReadJournal(config.journal);
  for (std::string& text : PlayerProblems(journal, "after the end")) problem(std::move(text));
  // A start under way at the request cannot be abandoned; the end counts from its object. A
  // player started again once one had gone is a start the request itself caused.
  bool serverGone = false;
  for (std::size_t i = std::min(linesBeforeRequest, journal.size()); i < journal.size(); ++i) {
    if (journal[i] == L"exit") serverGone = true;
    if (journal[i].rfind(L"start ", 0) == 0 && serverGone) problem("the player was started again after the request");
    if (journal[i] == L"new Application" && outcome.exitMs >= 0)
      if (const auto made = timeline.LineSeenAt(i))
        outcome.playerStartMs =
            std::max(0LL, static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::milliseconds>(*made - requested).count()));
  }
  for (DWORD pid : StandInServerPids(journal)) {
    if (!standin::WaitForProcessExit(pid, 5000)) {
      problem("the player's server " + std::to_string(pid) + " was still held 5 s after the end");
      if (HANDLE server = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        ::TerminateProcess(server, 1);
        ::CloseHandle(server);
      }
    }
  }

  // The registry: whole values only, and nothing written on the way out but the OK's own.
  const StoredValues stored = StoredSettings();
  for (std::string& text : SettingsProblems(stored)) problem(std::move(text));
  const StoredValues after = WithoutProgress(stored);
  for (std::string& text : StartupEntryProblems(m_exe)) problem(std::move(text));
  // The names that differ, for the message.
  const auto changedNames = [&] {
    std::string changed;
    const auto narrow = [](const std::wstring& name) {
      std::string text;
      for (wchar_t c : name) text += static_cast<char>(c);
      return text;
    };
    for (const auto& [name, value] : after) {
      const auto was = before.find(name);
      if (was == before.end() || was->second != value) changed += " " + narrow(name);
    }
    for (const auto& [name, value] : before)
      if (!after.count(name)) changed += " -" + narrow(name);
    return changed;
  };
  if (plan.state == State::ConfigurationOk) {
    if (after != before && after != expectedAfterOk)
      problem("the OK's writes were neither all there nor all absent; changed:" + changedNames());
  } else if (!IsFirstRun(plan.state) && after != before) {
    problem("something was written on the way out:" + changedNames());
  }
  if (m_trace || !outcome.problems.empty() || outcome.exitMs < 0 || outcome.ExitAfterStartMs() > kExitGoalMs)
    timeline.Print(requested);
  ::DeleteFileW(config.journal.c_str());
  return outcome;
}

}  // namespace shutdown_soak
