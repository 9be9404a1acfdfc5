// `hang KEY [N]`: the stand-in stays alive but never returns from the chosen call, and every
// call after it waits too, until the process is killed; a killed hung server leaves nothing
// behind that the next activation trips over.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <mutex>
#include <string>

#include "StandInFixture.h"
#include "tools/fakeitunes/Handle.h"
#include "tools/fakeitunes/Text.h"

namespace standin_test {
namespace {

// The calls a client makes on the application object; the first failure ends them.
using Steps = std::function<HRESULT(DispatchObject& app)>;

struct HangCase {
  const char* name;
  std::wstring key;
  long successes;
  Steps steps;
  Lines calls;  // the journal's calls once the server hangs, the HUNG line last
};

void PrintTo(const HangCase& c, std::ostream* out) { *out << c.name; }

HRESULT PlayMorningById(DispatchObject& app) {
  DispatchObject playlist;
  if (const HRESULT hr = app.GetObject(L"GetITObjectByID", playlist, 11L, 22L, 33L, 44L); hr != S_OK) {
    return FAILED(hr) ? hr : E_FAIL;
  }
  return playlist.Call(L"PlayFirstTrack");
}

HRESULT MorningByName(DispatchObject& app) {
  DispatchObject source;
  DispatchObject playlists;
  DispatchObject playlist;
  if (const HRESULT hr = app.GetObject(L"LibrarySource", source); hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  if (const HRESULT hr = source.GetObject(L"Playlists", playlists); hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  return playlists.GetObject(L"ItemByName", playlist, L"Morning");
}

HRESULT VolumeSteps(DispatchObject& app) {
  Variant volume;
  for (const long put : {10L, 20L, 30L}) {
    if (const HRESULT hr = app.Get(L"SoundVolume", volume); FAILED(hr)) return hr;
    if (const HRESULT hr = app.Put(L"SoundVolume", put); FAILED(hr)) return hr;
  }
  return S_OK;
}

const HangCase kCases[] = {
    {"Play", L"Play", 0, [](DispatchObject& app) { return app.Call(L"Play"); }, {L"Play HUNG"}},
    {"SecondPlay",
     L"Play",
     1,
     [](DispatchObject& app) {
       if (const HRESULT hr = app.Call(L"Play"); FAILED(hr)) return hr;
       if (const HRESULT hr = app.Call(L"Stop"); FAILED(hr)) return hr;
       return app.Call(L"Play");
     },
     {L"Play", L"Stop", L"Play HUNG"}},
    // The put alone counts: the gets around it pass.
    {"ThirdVolumePut",
     L"SoundVolume=",
     2,
     VolumeSteps,
     {L"SoundVolume", L"SoundVolume=10", L"SoundVolume", L"SoundVolume=20", L"SoundVolume", L"SoundVolume=30 HUNG"}},
    {"PlayerState",
     L"PlayerState",
     0,
     [](DispatchObject& app) {
       Variant state;
       if (const HRESULT hr = app.Call(L"Play"); FAILED(hr)) return hr;
       return app.Get(L"PlayerState", state);
     },
     {L"Play", L"PlayerState HUNG"}},
    {"LookUpById", L"GetITObjectByID", 0, PlayMorningById, {L"GetITObjectByID 11 22 33 44 HUNG"}},
    {"LookUpByName",
     L"Playlists.ItemByName",
     0,
     MorningByName,
     {L"LibrarySource", L"Source.Playlists", L"Playlists.ItemByName Morning HUNG"}},
    // The general key matches the member on every playlist.
    {"PlayFirstTrack",
     L"Playlist.PlayFirstTrack",
     0,
     PlayMorningById,
     {L"GetITObjectByID 11 22 33 44", L"Playlist[Morning].PlayFirstTrack HUNG"}},
    {"BrowserWindow",
     L"BrowserWindow",
     0,
     [](DispatchObject& app) {
       DispatchObject window;
       return app.GetObject(L"BrowserWindow", window);
     },
     {L"BrowserWindow HUNG"}},
    // The activation itself: the class factory never hands out the application object.
    {"Activation", L"Create", 0, [](DispatchObject&) { return S_OK; }, {L"new Application HUNG"}},
};

class HangTest : public StandInTest, public ::testing::WithParamInterface<HangCase> {};

// The application object a client thread made, for a second client to call on.
struct SharedApp {
  std::mutex mutex;
  ComPtr<IDispatch> app;
};

TEST_P(HangTest, TheChosenCallNeverReturnsNorDoesAnyAfterItUntilTheServerIsKilled) {
  const HangCase& c = GetParam();
  m_config.hangs = {{c.key, c.successes}};
  Configure();

  auto shared = std::make_shared<SharedApp>();
  ClientThread client([shared, steps = c.steps] {
    DispatchObject app;
    if (const HRESULT hr = DispatchObject::CreateLocalServer(L"iTunes.Application", app); FAILED(hr)) return hr;
    {
      const std::lock_guard lock(shared->mutex);
      shared->app = app.get();
    }
    return steps(app);
  });

  ASSERT_TRUE(standin::WaitForHang(m_config.journal, 20000)) << "no HUNG line; journal has " << Journal().size();
  EXPECT_FALSE(client.Finished(500)) << "the hung call returned " << std::hex << client.Result();
  EXPECT_EQ(Calls(), c.calls);

  // Single-threaded and stuck: a second client's call is not answered either.
  ComPtr<IDispatch> app;
  {
    const std::lock_guard lock(shared->mutex);
    app = shared->app;
  }
  std::unique_ptr<ClientThread> second;
  if (app) {
    second = std::make_unique<ClientThread>([app] {
      Variant count;
      return DispatchObject(app).Get(L"StandInLiveObjects", count);
    });
    EXPECT_FALSE(second->Finished(500)) << "a call after the hung one was answered";
  }
  app.Reset();
  EXPECT_EQ(Calls(), c.calls) << "the server went on after the hung call";

  // Killed, the server lets its callers go with an error.
  const DWORD hungPid = ServerPid();
  ASSERT_TRUE(standin::KillServer(hungPid));
  ASSERT_TRUE(client.Finished(10000)) << "the hung call did not return when the server was killed";
  EXPECT_TRUE(FAILED(client.Result())) << std::hex << client.Result();
  if (second) {
    ASSERT_TRUE(second->Finished(10000));
    EXPECT_TRUE(FAILED(second->Result())) << std::hex << second->Result();
  }
  {
    const std::lock_guard lock(shared->mutex);
    shared->app.Reset();
  }

  // The next activation gets a fresh, working server.
  m_config.hangs.clear();
  Configure();
  DispatchObject fresh;
  ASSERT_EQ(DispatchObject::CreateLocalServer(L"iTunes.Application", fresh), S_OK);
  EXPECT_EQ(fresh.Call(L"Play"), S_OK);
  const DWORD freshPid = ServerPid();
  EXPECT_NE(freshPid, hungPid);
  fresh.Reset();
  EXPECT_TRUE(standin::WaitForProcessExit(freshPid, 20000));
  Lines after = Calls();
  after.erase(after.begin(), after.begin() + static_cast<long>(c.calls.size()));
  EXPECT_EQ(after, (Lines{L"Play"}));
}

INSTANTIATE_TEST_SUITE_P(Calls, HangTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HangCase>& info) { return std::string(info.param.name); });

// Without the count the first matching call hangs; with it, exactly that many pass first.
TEST_F(StandInTest, HangLineWithoutCountHangsTheFirstCall) {
  // Written by hand: WriteConfig always gives the count.
  const std::string text =
      "journal " + standin::ToUtf8(m_config.journal) + "\nplaylist 11 22 33 44 1 0 Morning\nhang Stop\n";
  {
    const standin::Handle file(
        CreateFileW(m_configFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  }
  ClientThread client([] {
    DispatchObject app;
    if (const HRESULT hr = DispatchObject::CreateLocalServer(L"iTunes.Application", app); FAILED(hr)) return hr;
    if (const HRESULT hr = app.Call(L"Play"); FAILED(hr)) return hr;
    return app.Call(L"Stop");
  });
  ASSERT_TRUE(standin::WaitForHang(m_config.journal, 20000));
  EXPECT_FALSE(client.Finished(500));
  EXPECT_EQ(Calls(), (Lines{L"Play", L"Stop HUNG"}));
}

// `slow KEY MS [N]`: after N quick ones, each matching call answers only after MS, journalled as
// usual; the calls around it are quick.
TEST_F(StandInTest, SlowCallsAnswerLateAfterTheQuickOnes) {
  m_config.slow = {{L"Play", 1500, 1}};
  Configure();
  ClientThread client([] {
    DispatchObject app;
    if (const HRESULT hr = DispatchObject::CreateLocalServer(L"iTunes.Application", app); FAILED(hr)) return hr;
    const auto timed = [&](const wchar_t* name, std::chrono::milliseconds low, std::chrono::milliseconds high) {
      const auto start = std::chrono::steady_clock::now();
      const HRESULT hr = app.Call(name);
      const auto took = std::chrono::steady_clock::now() - start;
      if (FAILED(hr)) return hr;
      return took >= low && took < high ? S_OK : E_UNEXPECTED;
    };
    using std::chrono::milliseconds;
    if (const HRESULT hr = timed(L"Play", milliseconds(0), milliseconds(1000)); FAILED(hr)) return hr;
    if (const HRESULT hr = timed(L"Stop", milliseconds(0), milliseconds(1000)); FAILED(hr)) return hr;
    return timed(L"Play", milliseconds(1500), milliseconds(10000));
  });
  ASSERT_TRUE(client.Finished(20000));
  EXPECT_EQ(client.Result(), S_OK) << "a call took the wrong time";
  EXPECT_EQ(Calls(), (Lines{L"Play", L"Stop", L"Play"}));
}

}  // namespace
}  // namespace standin_test
