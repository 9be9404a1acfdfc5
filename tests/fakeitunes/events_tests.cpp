// The stand-in's events over real out-of-process COM: a sink advised on the application's
// connection point hears playback start and stop and volume changes; told to quit, the server
// warns its clients and journals whether they let go in time; told to show a dialog, it
// defers every call until the dialog goes; "events none" leaves the connection point out.
#include <gtest/gtest.h>
#include <ocidl.h>
#include <olectl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StandInFixture.h"
#include "tools/fakeitunes/StandInProtocol.h"

namespace standin_test {
namespace {

// Runs the thread's messages (incoming COM calls among them) until done, or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20)), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

struct Heard {
  DISPID id;
  VARTYPE type;  // of the one argument; VT_ILLEGAL when there was none
  long number;   // a VT_I4 argument
  bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& heard) {
  return out << "{" << heard.id << " vt" << heard.type << " " << heard.number << "}";
}

// The client's event sink: an IDispatch that writes down every event, keeps the objects they
// carry, and can act on an event while the server waits for it to return.
class RecordingSink final : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, standin::kEventsIid)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long refs = --m_refs;
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    Heard heard{id, VT_ILLEGAL, 0};
    if (params && params->cArgs == 1) {
      const VARIANT& argument = params->rgvarg[0];
      heard.type = argument.vt;
      if (argument.vt == VT_I4) heard.number = argument.lVal;
      if (argument.vt == VT_DISPATCH && argument.pdispVal) objects.emplace_back(argument.pdispVal);
    }
    m_heard.push_back(heard);
    if (onEvent) onEvent(id);
    return S_OK;
  }

  const std::vector<Heard>& heard() const { return m_heard; }

  std::function<void(DISPID)> onEvent;
  std::vector<ComPtr<IDispatch>> objects;

 private:
  long m_refs = 1;
  std::vector<Heard> m_heard;
};

ComPtr<RecordingSink> NewSink() {
  ComPtr<RecordingSink> sink;
  sink.Attach(std::make_unique<RecordingSink>().release());
  return sink;
}

// A sink advised on the application's event connection point.
struct Advised {
  ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
};

HRESULT Advise(DispatchObject& app, RecordingSink* sink, Advised& out) {
  ComPtr<IConnectionPointContainer> container;
  if (const HRESULT hr = app.get()->QueryInterface(IID_PPV_ARGS(&container)); FAILED(hr)) return hr;
  if (const HRESULT hr = container->FindConnectionPoint(standin::kEventsIid, &out.point); FAILED(hr)) return hr;
  return out.point->Advise(sink, &out.cookie);
}

constexpr VARTYPE kNone = VT_ILLEGAL;

class EventsTest : public StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    // The track the stand-in says is playing.
    m_config.library.push_back({{1, 7, 70, 700}, L"Lark Ascending", 0, false, true});
    Configure();
  }

  void Start(DispatchObject& app) {
    ASSERT_EQ(DispatchObject::CreateLocalServer(L"iTunes.Application", app), S_OK);
    m_pid = ServerPid();
    ASSERT_NE(m_pid, 0u);
  }

  // Pumps until the sink has heard so many events.
  void HearUntil(const RecordingSink& sink, std::size_t count) {
    ASSERT_TRUE(PumpUntil([&] { return sink.heard().size() >= count; }, 10000))
        << "heard " << sink.heard().size() << " of " << count;
  }
  bool JournalShows(const std::wstring& line) {
    const Lines journal = Journal();
    return std::find(journal.begin(), journal.end(), line) != journal.end();
  }
  // Pumps until the journal shows the line (the server's own record that it acted).
  void PumpUntilJournal(const std::wstring& line) {
    ASSERT_TRUE(PumpUntil([&] { return JournalShows(line); }, 10000))
        << "no line: " << std::string(line.begin(), line.end());
  }

  DWORD m_pid = 0;
};

TEST_F(EventsTest, AdvisedSinkHearsPlayingStartAndStopAndEveryVolumeChange) {
  DispatchObject app;
  Start(app);
  auto sink = NewSink();
  Advised advised;
  ASSERT_EQ(Advise(app, sink.Get(), advised), S_OK);
  EXPECT_NE(advised.cookie, 0u);
  auto other = NewSink();
  Advised otherAdvised;
  ASSERT_EQ(Advise(app, other.Get(), otherAdvised), S_OK);
  EXPECT_NE(otherAdvised.cookie, advised.cookie);

  ASSERT_EQ(app.Call(L"Play"), S_OK);
  HearUntil(*sink.Get(), 1);
  ASSERT_EQ(sink->objects.size(), 1u);
  Variant name;
  EXPECT_EQ(DispatchObject(sink->objects[0]).Get(L"Name", name), S_OK);
  EXPECT_EQ(name.ToString(), L"Lark Ascending") << "event 2 carries the playing track";

  EXPECT_EQ(app.Call(L"Play"), S_OK);  // already playing: no event
  EXPECT_EQ(app.Put(L"SoundVolume", 31L), S_OK);
  HearUntil(*sink.Get(), 2);
  EXPECT_EQ(app.Put(L"SoundVolume", 31L), S_OK);  // unchanged: no event
  EXPECT_EQ(app.Call(L"Stop"), S_OK);
  HearUntil(*sink.Get(), 3);
  DispatchObject playlist;
  ASSERT_EQ(app.GetObject(L"GetITObjectByID", playlist, 11L, 22L, 33L, 44L), S_OK);
  EXPECT_EQ(playlist.Call(L"PlayFirstTrack"), S_OK);
  HearUntil(*sink.Get(), 4);
  EXPECT_EQ(app.Call(L"Pause"), S_OK);
  HearUntil(*sink.Get(), 5);

  // The user, in the player.
  ASSERT_TRUE(standin::SetVolumeAsUser(m_pid, 20));
  HearUntil(*sink.Get(), 6);
  ASSERT_TRUE(standin::StopAsUser(m_pid));  // stopped already: no event
  PumpUntilJournal(L"user Stop");           // a command and a call take different ways in
  EXPECT_EQ(app.Call(L"Play"), S_OK);
  HearUntil(*sink.Get(), 7);
  ASSERT_TRUE(standin::StopAsUser(m_pid));
  HearUntil(*sink.Get(), 8);

  EXPECT_EQ(sink->heard(), (std::vector<Heard>{{2, VT_DISPATCH, 0},
                                               {10, VT_I4, 31},
                                               {3, VT_DISPATCH, 0},
                                               {2, VT_DISPATCH, 0},
                                               {3, VT_DISPATCH, 0},
                                               {10, VT_I4, 20},
                                               {2, VT_DISPATCH, 0},
                                               {3, VT_DISPATCH, 0}}));
  Variant volume;
  EXPECT_EQ(app.Get(L"SoundVolume", volume), S_OK);
  EXPECT_EQ(volume.ToLong(), 20) << "the user's volume is the player's";

  HearUntil(*other.Get(), 8);
  EXPECT_EQ(other->heard(), sink->heard()) << "every advised sink hears every event";

  // Unadvised, a sink hears nothing more, while the other still does.
  ASSERT_EQ(advised.point->Unadvise(advised.cookie), S_OK);
  EXPECT_EQ(advised.point->Unadvise(advised.cookie), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(app.Call(L"Play"), S_OK);
  HearUntil(*other.Get(), 9);
  EXPECT_EQ(sink->heard().size(), 8u);
  EXPECT_EQ(otherAdvised.point->Unadvise(otherAdvised.cookie), S_OK);

  Lines events;
  for (const auto& line : Journal()) {
    if (line.rfind(L"event ", 0) == 0 || line.rfind(L"user ", 0) == 0) events.push_back(line);
  }
  EXPECT_EQ(events, (Lines{L"event 2 Track[Lark Ascending]", L"event 10 31", L"event 3 Track[Lark Ascending]",
                           L"event 2 Track[Lark Ascending]", L"event 3 Track[Lark Ascending]", L"user SoundVolume=20",
                           L"event 10 20", L"user Stop", L"event 2 Track[Lark Ascending]", L"user Stop",
                           L"event 3 Track[Lark Ascending]", L"event 2 Track[Lark Ascending]"}));

  // Every object an event carried is the client's to release, like any other.
  sink->objects.clear();
  other->objects.clear();
  playlist.Reset();
  advised.point.Reset();
  otherAdvised.point.Reset();
  Variant live;
  EXPECT_EQ(app.Get(L"StandInLiveObjects", live), S_OK);
  EXPECT_EQ(live.ToLong(), 1);
  app.Reset();
  EXPECT_TRUE(standin::WaitForProcessExit(m_pid, 20000));
}

// Without a track in the library the start and stop events carry an empty argument; with no
// sink advised they go to nobody and leave the journal as it was.
TEST_F(EventsTest, WithoutATrackTheEventsCarryAnEmptyArgumentAndWithoutASinkNoLine) {
  m_config.library.pop_back();
  Configure();
  DispatchObject app;
  Start(app);
  ASSERT_EQ(app.Call(L"Play"), S_OK);
  ASSERT_EQ(app.Call(L"Stop"), S_OK);
  auto sink = NewSink();
  Advised advised;
  ASSERT_EQ(Advise(app, sink.Get(), advised), S_OK);
  ASSERT_EQ(app.Call(L"Play"), S_OK);
  ASSERT_EQ(app.Call(L"Stop"), S_OK);
  HearUntil(*sink.Get(), 2);
  EXPECT_EQ(sink->heard(), (std::vector<Heard>{{2, VT_EMPTY, 0}, {3, VT_EMPTY, 0}}));
  EXPECT_EQ(advised.point->Unadvise(advised.cookie), S_OK);
  EXPECT_EQ(Calls(), (Lines{L"Play", L"Stop", L"Advise", L"Play", L"event 2", L"Stop", L"event 3", L"Unadvise"}));
}

TEST_F(EventsTest, EventsNoneLeavesTheConnectionPointOutAndFiresNothing) {
  m_config.events = false;
  Configure();
  DispatchObject app;
  Start(app);
  ComPtr<IConnectionPointContainer> container;
  EXPECT_EQ(app.get()->QueryInterface(IID_PPV_ARGS(&container)), E_NOINTERFACE);
  EXPECT_EQ(app.Call(L"Play"), S_OK);
  EXPECT_EQ(app.Put(L"SoundVolume", 12L), S_OK);
  ASSERT_TRUE(standin::SetVolumeAsUser(m_pid, 20));
  PumpUntilJournal(L"user SoundVolume=20");
  Variant volume;
  EXPECT_EQ(app.Get(L"SoundVolume", volume), S_OK);
  EXPECT_EQ(volume.ToLong(), 20);
  EXPECT_EQ(Calls(), (Lines{L"Play", L"SoundVolume=12", L"user SoundVolume=20", L"SoundVolume"}));
}

TEST_F(EventsTest, RefusedAdviseLeavesTheClientUnheard) {
  m_config.failures = {{L"Advise", 0}};
  Configure();
  DispatchObject app;
  Start(app);
  auto sink = NewSink();
  Advised advised;
  EXPECT_EQ(Advise(app, sink.Get(), advised), E_FAIL);
  EXPECT_EQ(app.Call(L"Play"), S_OK);
  EXPECT_EQ(app.Call(L"Stop"), S_OK);
  EXPECT_EQ(Calls(), (Lines{L"Advise FAILED", L"Play", L"Stop"}));
  EXPECT_TRUE(sink->heard().empty());
}

// How the client behaves once told that the player is about to warn of it (9).
enum class LetGo {
  InTheEvent,       // unadvises and releases everything while the server waits for 9's return
  Soon,             // after 9 has returned, from its own loop
  AllButAPlaylist,  // releases the application but keeps a playlist
  Never,            // holds everything; sees 8 and the server end
};

struct QuitCase {
  const char* name;
  LetGo letGo;
  bool events;
  Lines journal;  // from the quit on
};

void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

const QuitCase kQuitCases[] = {
    // 8 goes to nobody once the client has unadvised, so it leaves no line.
    {"LetGoInTheEvent",
     LetGo::InTheEvent,
     true,
     {L"event 9", L"Unadvise", L"delete Application", L"quit clean", L"exit"}},
    {"LetGoSoonAfter", LetGo::Soon, true, {L"event 9", L"Unadvise", L"delete Application", L"quit clean", L"exit"}},
    {"KeepAPlaylist",
     LetGo::AllButAPlaylist,
     true,
     {L"event 9", L"Unadvise", L"delete Application", L"quit warning", L"exit"}},
    {"HoldOn", LetGo::Never, true, {L"event 9", L"quit warning", L"event 8", L"delete Application", L"exit"}},
    // Without a connection point nobody is warned, and a client that holds on is cut off.
    {"HoldOnWithoutEvents", LetGo::Never, false, {L"quit warning", L"delete Application", L"exit"}},
};

class QuitTest : public EventsTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitTest, QuitWarnsWaitsUpToFiveSecondsJournalsWhetherClientsHeldOnAndExits) {
  const QuitCase& c = GetParam();
  m_config.events = c.events;
  Configure();
  DispatchObject app;
  Start(app);
  DispatchObject playlist;
  ASSERT_EQ(app.GetObject(L"GetITObjectByID", playlist, 11L, 22L, 33L, 44L), S_OK);
  auto sink = NewSink();
  Advised advised;
  if (c.events) {
    ASSERT_EQ(Advise(app, sink.Get(), advised), S_OK);
  }
  const auto letGo = [&] {
    if (advised.point) {
      EXPECT_EQ(advised.point->Unadvise(advised.cookie), S_OK);
    }
    advised.point.Reset();
    app.Reset();
    if (c.letGo != LetGo::AllButAPlaylist) playlist.Reset();
  };
  bool warned = false;
  sink->onEvent = [&](DISPID id) {
    if (id != standin::kAboutToWarnOfClientsEvent) return;
    warned = true;
    if (c.letGo == LetGo::InTheEvent) letGo();
  };
  const std::size_t from = Journal().size();

  ASSERT_TRUE(standin::QuitPlayer(m_pid));
  if (c.events) {
    ASSERT_TRUE(PumpUntil([&] { return warned; }, 10000)) << "9 never came";
    if (c.letGo == LetGo::Soon || c.letGo == LetGo::AllButAPlaylist) letGo();
  }
  ASSERT_TRUE(PumpUntil([&] { return standin::WaitForProcessExit(m_pid, 0); }, 15000)) << "the server did not quit";

  Lines journal = Journal();
  journal.erase(journal.begin(), journal.begin() + static_cast<long>(from));
  EXPECT_EQ(journal, c.journal);
  if (c.letGo == LetGo::Never && c.events) {
    EXPECT_EQ(sink->heard(), (std::vector<Heard>{{9, kNone, 0}, {8, kNone, 0}}));
  }
  // Whoever held on is cut off now.
  if (app) {
    EXPECT_TRUE(FAILED(app.Call(L"Play")));
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, QuitTest, ::testing::ValuesIn(kQuitCases),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

TEST_F(EventsTest, DialogDefersEveryCallUntilItGoes) {
  DispatchObject app;
  Start(app);
  auto sink = NewSink();
  Advised advised;
  ASSERT_EQ(Advise(app, sink.Get(), advised), S_OK);
  EXPECT_EQ(app.Call(L"Stop"), S_OK);  // the name is known before the dialog

  ASSERT_TRUE(standin::ShowPlayerDialog(m_pid));
  HearUntil(*sink.Get(), 1);
  EXPECT_EQ(sink->heard()[0], (Heard{6, VT_I4, standin::kDeferredForDialog}));

  EXPECT_EQ(app.Call(L"Stop"), RPC_E_SERVERCALL_RETRYLATER);
  EXPECT_EQ(app.Put(L"SoundVolume", 40L), RPC_E_SERVERCALL_RETRYLATER);
  DispatchObject playlist;
  EXPECT_EQ(app.GetObject(L"GetITObjectByID", playlist, 11L, 22L, 33L, 44L), RPC_E_SERVERCALL_RETRYLATER);
  EXPECT_EQ(advised.point->Unadvise(advised.cookie), RPC_E_SERVERCALL_RETRYLATER);
  Variant live;
  EXPECT_EQ(app.Get(L"StandInLiveObjects", live), S_OK) << "the test's own member is always answered";

  ASSERT_TRUE(standin::ClosePlayerDialog(m_pid));
  HearUntil(*sink.Get(), 2);
  EXPECT_EQ(sink->heard()[1], (Heard{7, kNone, 0}));
  EXPECT_EQ(app.Put(L"SoundVolume", 40L), S_OK);
  EXPECT_EQ(advised.point->Unadvise(advised.cookie), S_OK);

  EXPECT_EQ(Calls(), (Lines{L"Advise", L"Stop", L"dialog open", L"event 6 1", L"deferred Stop", L"deferred SoundVolume",
                            L"deferred GetITObjectByID", L"deferred Unadvise", L"dialog closed", L"event 7",
                            L"SoundVolume=40", L"event 10 40", L"Unadvise"}));
}

TEST_F(EventsTest, ControlCommandsReachOnlyARunningServer) {
  EXPECT_FALSE(standin::QuitPlayer(GetCurrentProcessId())) << "no stand-in runs under the test's own id";
  DispatchObject app;
  Start(app);
  app.Reset();
  ASSERT_TRUE(standin::WaitForProcessExit(m_pid, 20000));
  EXPECT_FALSE(standin::ShowPlayerDialog(m_pid)) << "the server is gone";
}

}  // namespace
}  // namespace standin_test
