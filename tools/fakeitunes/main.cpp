// fakeitunes.exe: a test tool standing in for iTunes' automation server (see README.md).
//   fakeitunes /register     registers the class and the ProgID "iTunes.Application" (HKLM)
//   fakeitunes /unregister   removes them again
//   fakeitunes -Embedding    how COM starts it: serves objects until the last one is released
#include <ole2.h>
#include <windows.h>

#include <sstream>
#include <string>

#include "tools/fakeitunes/Events.h"
#include "tools/fakeitunes/Objects.h"
#include "tools/fakeitunes/StandInProtocol.h"
#include "tools/fakeitunes/Text.h"
#include "tools/fakeitunes/World.h"

namespace {

using namespace standin;

constexpr wchar_t kProgIdKey[] = L"Software\\Classes\\iTunes.Application";
const std::wstring kClassKey = std::wstring(L"Software\\Classes\\CLSID\\") + kClsidText;

DWORD g_cookie = 0;
bool g_served = false;
std::wstring g_journal;

void StopServing() {
  // Revoke first, so no new activation reaches a server on its way out.
  if (g_cookie) {
    CoRevokeClassObject(g_cookie);
    g_cookie = 0;
  }
  PostQuitMessage(0);
}

void LastReferenceGone() {
  OnLastObjectGone();
  StopServing();
}

// Lives as long as the process; its reference count means nothing.
class ClassFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Each application object reads the configuration afresh, so one test's library never
    // leaks into the next.
    auto world = World::Load();
    g_journal = world->journalPath;
    SetEventJournal(world->journalPath, world->events);
    if (world->Hangs(L"Create")) {
      world->Log(L"new Application HUNG");
      HangForever();
    }
    if (world->Fails(L"Create")) {
      world->Log(L"new Application FAILED");
      if (LiveObjects() == 0) StopServing();
      return E_FAIL;
    }
    g_served = true;
    IDispatch* app = NewApplication(std::move(world));
    const HRESULT hr = app->QueryInterface(iid, out);
    app->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      AddServerReference();
    } else {
      ReleaseServerReference();
    }
    return S_OK;
  }
};

int Serve() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  const auto world = World::Load();
  g_journal = world->journalPath;
  SetEventJournal(world->journalPath, world->events);
  AppendLine(g_journal, L"start " + std::to_wstring(GetCurrentProcessId()));

  static ClassFactory factory;
  SetLastReferenceHandler(LastReferenceGone);
  // Before the class is offered: a client that got an object can reach the control window.
  if (!StartControl(StopServing)) {
    AppendLine(g_journal, L"exit");
    CoUninitialize();
    return 1;
  }
  // Single use: Wine's class table keeps a multiple-use registration of a killed server for
  // good, and every later activation then fails; a single-use one is gone once it is handed
  // out. Each activation from idle starts its own server process either way.
  if (FAILED(CoRegisterClassObject(kClsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &g_cookie))) {
    StopControl();
    AppendLine(g_journal, L"exit");
    CoUninitialize();
    return 1;
  }
  // Started but never asked for an object (the client gave up): do not linger.
  const UINT_PTR idleTimer = SetTimer(nullptr, 0, 30000, nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == idleTimer && !g_served) StopServing();
    DispatchMessageW(&msg);
  }
  KillTimer(nullptr, idleTimer);
  if (g_cookie) CoRevokeClassObject(g_cookie);
  StopControl();
  CoUninitialize();
  AppendLine(g_journal, L"exit");
  return 0;
}

bool SetDefaultValue(const std::wstring& key, const std::wstring& value) {
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Wine looks for classes under HKLM only, so that is where the registration goes.
int Register() {
  const std::wstring progIdClsid = std::wstring(kProgIdKey) + L"\\CLSID";
  const bool ok = SetDefaultValue(kProgIdKey, L"Rousely stand-in for iTunes (test tool)") &&
                  SetDefaultValue(progIdClsid, kClsidText) &&
                  SetDefaultValue(kClassKey, L"Rousely stand-in for iTunes (test tool)") &&
                  SetDefaultValue(kClassKey + L"\\LocalServer32", L"\"" + ModulePath() + L"\"") &&
                  SetDefaultValue(kClassKey + L"\\ProgID", kProgId);
  return ok ? 0 : 1;
}

bool Gone(LSTATUS status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

int Unregister() {
  // The ProgID goes only while it still points at us: never take a real player's away.
  wchar_t clsid[64] = {};
  DWORD size = sizeof(clsid) - sizeof(wchar_t);
  const std::wstring progIdClsid = std::wstring(kProgIdKey) + L"\\CLSID";
  bool ok = true;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, progIdClsid.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, clsid, &size) ==
          ERROR_SUCCESS &&
      CompareStringOrdinal(clsid, -1, kClsidText, -1, TRUE) == CSTR_EQUAL) {
    ok = Gone(RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProgIdKey));
  }
  ok = Gone(RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey.c_str())) && ok;
  return ok ? 0 : 1;
}

bool Is(const std::wstring& word, const wchar_t* name) {
  if (word.size() < 2 || (word[0] != L'/' && word[0] != L'-')) return false;
  return CompareStringOrdinal(word.c_str() + 1, -1, name, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  std::wistringstream words(commandLine ? commandLine : L"");
  std::wstring word;
  while (words >> word) {
    if (Is(word, L"register") || Is(word, L"regserver")) return Register();
    if (Is(word, L"unregister") || Is(word, L"unregserver")) return Unregister();
    if (Is(word, L"Embedding") || Is(word, L"Automation")) return Serve();
  }
  // Started by hand: a stand-in has nothing to do without a COM client.
  return 2;
}
