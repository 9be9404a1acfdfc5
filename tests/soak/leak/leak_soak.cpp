// A thousand nights in one process: the real frame on a real message loop rings, is snoozed,
// rings again through the minute check and is stopped, over and over, with the stand-in player
// over real COM and time jumping ahead on a fake clock. What the process holds (handles, GDI and
// USER objects, private memory, threads) is counted after a few warm-up cycles and at the end.
//
//   ROUSELY_LEAK_CYCLES  cycles to run (50 by default, the CI version)
//   ROUSELY_LEAK_JUDGE   1: judge the figures against "flat within 1 %" (the soak's goal);
//                        otherwise only growth beyond a small slack fails (robust on a busy machine)
#include <gtest/gtest.h>
#include <ocidl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "ProcessCounters.h"
#include "alarm/AlarmEntry.h"
#include "app/MainFrame.h"
#include "player/Automation.h"
#include "res/resource.h"
#include "support/FakeClock.h"
#include "support/MessageBoxRecorder.h"
#include "support/ModalScript.h"
#include "support/ProgramSettings.h"
#include "support/ScratchRegistry.h"
#include "support/StandInScratch.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "tools/fakeitunes/StandInControl.h"

namespace {

using namespace std::chrono_literals;

// Cycles before the first count: the short run's, and the long run's.
constexpr int kWarmUpCycles = 30;
constexpr int kLongWarmUpCycles = 100;
constexpr int kLongRun = 500;
// Time a ringing runs per tick of the script: the ramp's and the playback check's waits pass in
// a few ticks.
constexpr auto kRingingTick = 5s;
constexpr auto kRingingTime = 30s;  // the ramp's ten seconds and the playback check at twenty
constexpr auto kSnoozeTick = 30s;

class NoPower final : public PowerControl {
 public:
  void ArmWakeTimer(std::optional<UtcMs>) override {}
  void KeepAwake(bool, bool) override {}
};

HWND WakeUp() { return FindVisibleDialog(L"WAKE UP"); }

bool Press(int id) {
  HWND dialog = WakeUp();
  if (!dialog) return false;
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
  return true;
}

// How often the stand-in server has started so far, by its journal's "start <pid>" lines.
int ServerStarts(const std::wstring& journal) {
  return static_cast<int>(StandInServerPids(standin::ReadJournal(journal)).size());
}

std::size_t StandInProcesses() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  std::size_t count = 0;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
    if (_wcsicmp(entry.szExeFile, L"fakeitunes.exe") == 0) ++count;
  ::CloseHandle(snapshot);
  return count;
}

bool WaitForNoStandIn() {
  return WaitUntil([] { return StandInProcesses() == 0; }, 30s, 50ms);
}

// The player started from idle and let go again by plain COM calls, none of the program's code:
// what the platform's COM runtime itself keeps for each start of a local server. Made, as the
// program's player thread makes them, from a thread of its own in an apartment of its own.
// The player's events interface, and a sink that takes every event and keeps nothing.
constexpr IID kEventsIid = {0x5846eb78, 0x317e, 0x4b6f, {0xb0, 0xc3, 0x11, 0xee, 0x8c, 0x8f, 0xee, 0xf2}};

class NullSink final : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = iid == IID_IUnknown || iid == IID_IDispatch || iid == kEventsIid ? static_cast<IDispatch*>(this) : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return count ? S_OK : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (result) ::VariantInit(result);
    return S_OK;
  }
};

// A player's events listened to and let go, as any client of them does.
void ListenAndLetGo(IDispatch& player) {
  static NullSink sink;
  ComPtr<IConnectionPointContainer> container;
  if (FAILED(player.QueryInterface(IID_PPV_ARGS(&container)))) return;
  ComPtr<IConnectionPoint> point;
  if (FAILED(container->FindConnectionPoint(kEventsIid, point.GetAddressOf())) || !point) return;
  DWORD cookie = 0;
  if (SUCCEEDED(point->Advise(static_cast<IDispatch*>(&sink), &cookie))) point->Unadvise(cookie);
  ::CoDisconnectObject(static_cast<IDispatch*>(&sink), 0);
}

bool BareColdStarts(int times) {
  bool done = false;
  std::thread player([&] {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
    CLSID clsid{};
    if (SUCCEEDED(::CLSIDFromProgID(L"iTunes.Application", &clsid))) {
      int started = 0;
      for (; started < times; ++started) {
        {
          ComPtr<IDispatch> player;
          if (FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(&player)))) break;
          UINT typeInfos = 0;
          player->GetTypeInfoCount(&typeInfos);
          ListenAndLetGo(*player.Get());
        }
        if (!WaitForNoStandIn()) break;
      }
      done = started == times;
    }
    ::CoUninitialize();
  });
  player.join();
  return done;
}

// One figure line, judged: flat means the end is at most the start plus the allowance.
struct Figure {
  const char* what;
  std::uint64_t start, end;
  std::string source;

  bool FlatWithin(double percent) const { return end <= start + static_cast<std::uint64_t>(start * percent / 100.0); }
  void Print() const {
    std::printf("leak: %s start/end: %llu/%llu (goal: flat within 1 %%) [%s]\n", what,
                static_cast<unsigned long long>(start), static_cast<unsigned long long>(end), source.c_str());
  }
};

class LeakSoak : public testing::Test, public StandInScratch {
 protected:
  static void TearDownTestSuite() { UnregisterStandIn(); }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SetUpStandIn(L"rousely-leak-soak", L"leak"));

    ScratchRegistry::CreateKey(L"Software\\Microsoft\\Windows\\CurrentVersion");
    SetDwordSetting(L"BeenRun", 1);
    ChooseMorningInSettings();
    SetDwordSetting(L"IncreaseTime", 10);
    // Only the Test Launch and the snooze ring: one alarm, on no day.
    SetSetting(L"Alarms", REG_BINARY, EncodeAlarms({AlarmEntry{8, 0, 0, true}}));
  }

  void TearDown() override {
    if (::IsWindow(m_frameWindow)) ::DestroyWindow(m_frameWindow);
    if (fw::GetApp()) fw::GetApp()->m_pMainWnd = nullptr;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    RemoveStandInFiles();
  }

  void StartFrame() {
    auto* frame = new CMainFrame(m_clock, m_input);  // owned by its window from LoadFrame on
    frame->SetPowerControl(m_power);
    ASSERT_TRUE(frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | fw::FWS_ADDTOTITLE));
    m_frame = frame;
    m_frameWindow = frame->m_hWnd;
    frame->StartUp();
    // The first minute check, which StartUp leaves to the frame's timer.
    MSG msg;
    while (::PeekMessageW(&msg, m_frameWindow, WM_TIMER, WM_TIMER, PM_REMOVE)) ::DispatchMessageW(&msg);
  }

  // One ringing: brought by `bring`, or by the first step's time running when that is empty;
  // once the music plays, time runs until the ramp has ended and the playback check has looked,
  // and the answer is pressed; then the player carries the answer out. False when a step never
  // finished or the music never came.
  bool Ring(int answer, const std::function<void()>& bring) {
    ModalScript script;
    if (bring) {
      script.Then([] { return WakeUp() != nullptr; });
    } else {
      script.Then([this] {
        if (WakeUp()) return true;
        m_clock.Advance(kSnoozeTick);
        return false;
      });
    }
    script
        // Time stands until the player has answered: the minute's deadline for the built-in alarm
        // runs on this clock.
        .Then([this] { return m_frame->RingingSound() == Ringing::Sound::kPlayer; })
        .Then([this, moved = 0s]() mutable {
          if (moved >= kRingingTime) return true;
          m_clock.Advance(kRingingTick);
          moved += kRingingTick;
          return false;
        })
        .Then([this] { return m_frame->PlayerSettled(); })
        .Then([answer] { return Press(answer); });
    script.Finally([] { return !Press(IDC_STOP); });
    script.Start(30s);
    if (bring) bring();
    fw::PumpMessagesUntil(
        [&] { return (script.Done() || script.TimedOut()) && !m_frame->WakeUpWindow() && m_frame->PlayerSettled(); },
        120000);
    return script.Done();
  }

  // Ring, snooze, ring again when the minute check finds the snooze due, stop. The player is
  // kept through the snooze and let go at the Stop; nothing else holds it, so it ends.
  bool Cycle() {
    const bool first = Ring(IDOK, [this] { m_frame->PostMessage(WM_COMMAND, ID_TEST_LAUNCH); });
    if (!first || !m_frame->Snoozing()) return false;
    const bool second = Ring(IDC_STOP, nullptr);
    return second && !m_frame->Snoozing() && m_frame->RingingSound() == Ringing::Sound::kNone && WaitForNoStandIn() &&
           m_boxes.calls.empty();
  }

  ScratchRegistry m_registry;
  MessageBoxRecorder m_boxes;
  FakeClock m_clock{LocalTimeOn(1, 6, 0)};
  FakeInput m_input;
  NoPower m_power;
  CMainFrame* m_frame = nullptr;
  HWND m_frameWindow = nullptr;
};

TEST_F(LeakSoak, AlarmCyclesLeaveWhatTheProcessHoldsFlat) {
  const int cycles = std::max(EnvInt("ROUSELY_LEAK_CYCLES", 50), kWarmUpCycles + 10);
  const int warmUp = cycles >= kLongRun ? kLongWarmUpCycles : kWarmUpCycles;
  const bool judge = EnvInt("ROUSELY_LEAK_JUDGE", 0) != 0;
  const leak::Sources sources = leak::FindSources();
  ASSERT_TRUE(sources.handleCountWorks || sources.handleTableWorks) << "no way to count handles";
  ASSERT_TRUE(sources.gdiResourcesWork || sources.gdiProbeWorks) << "no way to count GDI objects";
  ASSERT_TRUE(sources.userResourcesWork || sources.userProbeWorks) << "no way to count USER objects";

  // The frame's player lives on a thread of its own and is let go at every Stop: each cycle starts
  // it from idle, as on a night when nothing else holds it (and, the stand-in being single-use,
  // in a server process of its own).
  StartFrame();
  leak::Counts start, end;
  int startsAtStart = 0;
  std::vector<leak::HandleEntry> handlesAtStart;
  int failed = 0;
  const auto began = std::chrono::steady_clock::now();
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    if (!Cycle()) {
      ++failed;
      std::fprintf(stderr, "leak: cycle %d did not go as it should (snoozing %d, sound %d, stand-ins %zu, boxes %zu)\n",
                   cycle, m_frame->Snoozing() ? 1 : 0, static_cast<int>(m_frame->RingingSound()), StandInProcesses(),
                   m_boxes.calls.size());
      m_boxes.calls.clear();
      m_frame->SendMessage(WM_COMMAND, ID_CANCEL_SNOOZE);
    }
    if (cycle == warmUp) {
      // The test's own bookkeeping first: the system's handle table and the journal are large
      // reads that grow this process's heap once, which is no growth of the program's.
      handlesAtStart = leak::HandleTable(::GetCurrentProcessId()).value_or(std::vector<leak::HandleEntry>{});
      startsAtStart = ServerStarts(m_config.journal);
      start = leak::CountNow(sources);
    }
    if (cycle % 100 == 0) {
      const leak::Counts now = leak::CountNow(sources);
      std::fprintf(stderr, "leak: %d cycles, %.0f s: handles %zu, private memory %llu, player started %d times\n",
                   cycle, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), now.handles,
                   static_cast<unsigned long long>(now.privateBytes), ServerStarts(m_config.journal));
    }
  }
  end = leak::CountNow(sources);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::size_t standIns = StandInProcesses();

  std::printf("leak: alarm cycles (ring, snooze, ring, stop) run: %d in %.0f s, failed: %d (goal: 0)\n", cycles,
              seconds, failed);
  const Figure figures[] = {
      {"handles", start.handles, end.handles, sources.HandlesFrom()},
      {"GDI objects", start.gdi, end.gdi, sources.GdiFrom()},
      {"USER objects", start.user, end.user, sources.UserFrom()},
      {"private memory (bytes)", start.privateBytes, end.privateBytes, "committed private pages, VirtualQuery walk"},
      {"threads", start.threads, end.threads, "Toolhelp thread snapshot"},
  };
  for (const Figure& figure : figures) figure.Print();
  std::fprintf(stderr, "leak: handles the end has that the start had not: %s\n",
               leak::NewHandles(handlesAtStart, leak::HandleTable(::GetCurrentProcessId()).value_or(
                                                    std::vector<leak::HandleEntry>{}))
                   .c_str());
  if (sources.privateUsageWorks)
    std::printf("leak: private usage (bytes) start/end: %llu/%llu (goal: flat within 1 %%) [GetProcessMemoryInfo]\n",
                static_cast<unsigned long long>(start.privateUsage), static_cast<unsigned long long>(end.privateUsage));
  else
    std::printf("leak: GetProcessMemoryInfo's PrivateUsage does not follow memory here; not used\n");
  std::printf("leak: stand-in server processes left: %zu (goal: 0, each let go at its Stop)\n", standIns);
  std::fflush(stdout);

  // As many starts of the player again (each listening to its events, as the program does) with
  // the program's code out of the way: what grows there grows in the platform, not in the program.
  const int serverStarts = ServerStarts(m_config.journal) - startsAtStart;
  // The frame goes first: a warm start for its next alarm may hold the player too.
  ::DestroyWindow(m_frameWindow);
  std::optional<leak::Counts> bareStart, bareEnd;
  std::string bareNewHandles;
  const char* bareFailure = "the player did not end when let go";
  if (WaitForNoStandIn()) {
    bareFailure = "a plain start failed";
    bareStart = leak::CountNow(sources);
    const auto before = leak::HandleTable(::GetCurrentProcessId()).value_or(std::vector<leak::HandleEntry>{});
    if (BareColdStarts(serverStarts)) {
      bareEnd = leak::CountNow(sources);
      bareNewHandles = leak::NewHandles(
          before, leak::HandleTable(::GetCurrentProcessId()).value_or(std::vector<leak::HandleEntry>{}));
    }
  }
  const auto grew = [](std::uint64_t from, std::uint64_t to) { return to > from ? to - from : 0; };
  std::uint64_t bareHandles = 0, bareBytes = 0;
  if (bareStart && bareEnd) {
    bareHandles = grew(bareStart->handles, bareEnd->handles);
    bareBytes = grew(bareStart->privateBytes, bareEnd->privateBytes);
    std::printf("leak: the player started %d times in the cycles measured; as many starts by plain COM calls alone: "
                "handles +%llu (%s), private memory +%llu bytes (what the platform keeps; not the program's)\n",
                serverStarts, static_cast<unsigned long long>(bareHandles), bareNewHandles.c_str(),
                static_cast<unsigned long long>(bareBytes));
    std::printf("leak: the program's own growth (its figure less the plain starts'): handles %+lld, private memory "
                "%+lld bytes (goal: within 1 %% of the start)\n",
                static_cast<long long>(grew(start.handles, end.handles)) - static_cast<long long>(bareHandles),
                static_cast<long long>(grew(start.privateBytes, end.privateBytes)) -
                    static_cast<long long>(bareBytes));
  } else {
    std::printf("leak: the plain starts for comparison could not be made: %s\n", bareFailure);
  }
  std::fflush(stdout);

  EXPECT_EQ(0, failed);
  EXPECT_EQ(0u, standIns);
  if (judge) {
    // Handles and private memory are judged net of what the plain starts grew (zero when they
    // could not be made); the rest as they stand.
    const auto net = [&](Figure figure, std::uint64_t kept) {
      figure.end -= std::min(kept, grew(figure.start, figure.end));
      return figure;
    };
    const Figure& handles = figures[0];
    const Figure& memory = figures[3];
    const Figure judged[] = {net(handles, bareHandles), figures[1], figures[2], net(memory, bareBytes), figures[4]};
    for (const Figure& figure : judged) EXPECT_TRUE(figure.FlatWithin(1.0)) << figure.what;
    if (sources.privateUsageWorks) {
      EXPECT_LE(end.privateUsage, start.privateUsage + start.privateUsage / 100) << "private usage";
    }
  } else {
    // Robust on a loaded machine: a leak of one object a cycle shows as many over the cycles
    // measured; a worker thread still ending or a handle in flight does not. Handles net of what
    // the platform keeps for as many plain starts of the player.
    EXPECT_LE(end.handles - std::min<std::uint64_t>(bareHandles, grew(start.handles, end.handles)), start.handles + 10);
    EXPECT_LE(end.gdi, start.gdi + 5);
    EXPECT_LE(end.user, start.user + 5);
    EXPECT_LE(end.threads, start.threads + 3);
  }
}

}  // namespace
