#include "tools/fakeitunes/Events.h"

#include <ocidl.h>
#include <wrl/client.h>

#include <deque>
#include <utility>
#include <vector>

#include "tools/fakeitunes/Objects.h"
#include "tools/fakeitunes/StandInProtocol.h"
#include "tools/fakeitunes/World.h"

namespace standin {
namespace {

using Microsoft::WRL::ComPtr;

// Posted to the control window: fire what the calls since the last drain raised.
constexpr UINT kDrainMessage = WM_APP + 100;
constexpr UINT_PTR kQuitTimer = 1;
// How long a quitting player waits for its automation clients to let go before it warns.
constexpr ULONGLONG kQuitWaitMs = 5000;

std::wstring g_journal;
bool g_eventsOn = true;
HWND g_control = nullptr;
void (*g_exitServer)() = nullptr;

struct Sink {
  const void* application;
  DWORD cookie;
  ComPtr<IDispatch> dispatch;
};
std::vector<Sink> g_sinks;
DWORD g_nextCookie = 1;

struct Event {
  DISPID id;
  MakeArgument makeArgument;  // none: the event takes no argument
  std::wstring shown;
};
std::deque<Event> g_queue;
bool g_draining = false;

enum class Quitting { No, Waiting, Done };
Quitting g_quitting = Quitting::No;
ULONGLONG g_quitDeadline = 0;

bool g_deferring = false;

void Log(const std::wstring& line) {
  if (!g_journal.empty()) AppendLine(g_journal, line);
}

// The client that advised the sink has gone away: no later event can reach it.
bool ClientGone(HRESULT hr) {
  return hr == RPC_E_DISCONNECTED || hr == CO_E_OBJNOTCONNECTED || hr == RPC_E_SERVER_DIED ||
         hr == RPC_E_SERVER_DIED_DNE || hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
}

// Calls every sink now. The list is copied first: while a call is out the server answers
// incoming ones, so a sink may unadvise or its client let the application go meanwhile.
void Deliver(const Event& event) {
  const std::vector<Sink> sinks = g_sinks;
  // Fired at nobody, an event leaves no line: a client that advised nothing sees its calls alone.
  if (!g_eventsOn || sinks.empty()) return;
  Log(L"event " + std::to_wstring(event.id) + (event.shown.empty() ? L"" : L" " + event.shown));
  VARIANT argument;
  VariantInit(&argument);
  if (event.makeArgument) event.makeArgument(argument);
  DISPPARAMS params{event.makeArgument ? &argument : nullptr, nullptr, event.makeArgument ? 1u : 0u, 0};
  for (const Sink& sink : sinks) {
    const HRESULT hr = sink.dispatch->Invoke(event.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                                             nullptr, nullptr);
    if (ClientGone(hr)) RemoveSink(sink.application, sink.cookie);
  }
  VariantClear(&argument);
}

void Drain() {
  // A drain already running (its sink call pumping this message) goes on with the queue.
  if (g_draining) return;
  g_draining = true;
  while (!g_queue.empty()) {
    const Event event = std::move(g_queue.front());
    g_queue.pop_front();
    Deliver(event);
  }
  g_draining = false;
}

// Fires now, after whatever the calls before it raised.
void FireNow(DISPID id, MakeArgument makeArgument = {}, std::wstring shown = {}) {
  Drain();
  Deliver({id, std::move(makeArgument), std::move(shown)});
}

MakeArgument Long(long value) {
  return [value](VARIANT& argument) {
    argument.vt = VT_I4;
    argument.lVal = value;
  };
}

// The user quits: the player warns its clients (9), waits for them to let go, and quits (8)
// either way; iTunes would show its warning, and stay, if they held on.
void FinishQuit(bool clean) {
  if (g_quitting != Quitting::Waiting) return;
  g_quitting = Quitting::Done;
  KillTimer(g_control, kQuitTimer);
  Log(clean ? L"quit clean" : L"quit warning");
  FireNow(kQuittingEvent);
  g_sinks.clear();
  g_exitServer();
}

void BeginQuit() {
  if (g_quitting != Quitting::No) return;
  g_quitting = Quitting::Waiting;
  FireNow(kAboutToWarnOfClientsEvent);
  // A client that let go while 9 was out has finished the quit already.
  if (g_quitting != Quitting::Waiting) return;
  if (LiveObjects() == 0) {
    FinishQuit(true);
    return;
  }
  g_quitDeadline = GetTickCount64() + kQuitWaitMs;
  SetTimer(g_control, kQuitTimer, 50, nullptr);
}

void CheckQuit() {
  if (LiveObjects() == 0) {
    FinishQuit(true);
  } else if (GetTickCount64() >= g_quitDeadline) {
    FinishQuit(false);
  }
}

// What a busy single-threaded server registers: an incoming call is told to come back later.
// Wine dispatches such a call anyway, so the objects also answer it themselves (Defer).
class BusyFilter final : public IMessageFilter {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMessageFilter)) {
      *out = static_cast<IMessageFilter*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives as long as the process.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO info) override {
    if (!g_deferring || !info) return SERVERCALL_ISHANDLED;
    // The player's own interfaces wait; COM's housekeeping (a client's Release) goes through.
    const bool player = IsEqualIID(info->iid, IID_IDispatch) || IsEqualIID(info->iid, IID_IConnectionPoint) ||
                        IsEqualIID(info->iid, IID_IConnectionPointContainer);
    return player ? SERVERCALL_RETRYLATER : SERVERCALL_ISHANDLED;
  }
  // The server's own outgoing calls (events) are not retried.
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override { return static_cast<DWORD>(-1); }
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }
};

BusyFilter g_busyFilter;

void ShowDialog() {
  if (g_deferring) return;
  g_deferring = true;
  CoRegisterMessageFilter(&g_busyFilter, nullptr);
  Log(L"dialog open");
  FireNow(kCallsDeferredEvent, Long(kDeferredForDialog), std::to_wstring(kDeferredForDialog));
}

void CloseDialog() {
  if (!g_deferring) return;
  g_deferring = false;
  CoRegisterMessageFilter(nullptr, nullptr);
  Log(L"dialog closed");
  FireNow(kCallsAnsweredEvent);
}

LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kDrainMessage:
      Drain();
      return 0;
    case kQuitCommand:
      BeginQuit();
      return 0;
    case kShowDialogCommand:
      ShowDialog();
      return 0;
    case kCloseDialogCommand:
      CloseDialog();
      return 0;
    case kUserVolumeCommand: {
      const long volume = static_cast<long>(wParam);
      Log(L"user SoundVolume=" + std::to_wstring(volume));
      UserSetsVolume(volume);
      return 0;
    }
    case kUserStopCommand:
      Log(L"user Stop");
      UserStops();
      return 0;
    case WM_TIMER:
      if (wParam == kQuitTimer) CheckQuit();
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

void SetEventJournal(std::wstring journal, bool eventsOn) {
  g_journal = std::move(journal);
  g_eventsOn = eventsOn;
}

bool EventsOn() { return g_eventsOn; }

DWORD AddSink(const void* application, IDispatch* sink) {
  const DWORD cookie = g_nextCookie++;
  g_sinks.push_back({application, cookie, sink});
  return cookie;
}

bool RemoveSink(const void* application, DWORD cookie) {
  for (auto it = g_sinks.begin(); it != g_sinks.end(); ++it) {
    if (it->application == application && it->cookie == cookie) {
      // Out of the list before the release: releasing a client's proxy is a call that pumps.
      const ComPtr<IDispatch> sink = std::move(it->dispatch);
      g_sinks.erase(it);
      return true;
    }
  }
  return false;
}

void RemoveSinks(const void* application) {
  std::vector<Sink> gone;
  for (auto it = g_sinks.begin(); it != g_sinks.end();) {
    if (it->application == application) {
      gone.push_back(std::move(*it));
      it = g_sinks.erase(it);
    } else {
      ++it;
    }
  }
}

void Raise(DISPID id, MakeArgument makeArgument, std::wstring shown) {
  if (!g_eventsOn) return;
  g_queue.push_back({id, std::move(makeArgument), std::move(shown)});
  if (g_control) PostMessageW(g_control, kDrainMessage, 0, 0);
}

bool Deferring() { return g_deferring; }

HRESULT Defer(const std::wstring& name) {
  Log(L"deferred " + name);
  return RPC_E_SERVERCALL_RETRYLATER;
}

bool StartControl(void (*exitServer)()) {
  g_exitServer = exitServer;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = ControlProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kControlClass;
  if (!RegisterClassExW(&windowClass)) return false;
  // Titled with the process id, so a test reaches the server its journal names.
  g_control = CreateWindowExW(0, kControlClass, std::to_wstring(GetCurrentProcessId()).c_str(), 0, 0, 0, 0, 0,
                              HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
  return g_control != nullptr;
}

void StopControl() {
  if (g_control) DestroyWindow(g_control);
  g_control = nullptr;
  g_queue.clear();
  g_sinks.clear();
  if (g_deferring) CoRegisterMessageFilter(nullptr, nullptr);
  g_deferring = false;
}

void OnLastObjectGone() {
  if (g_quitting == Quitting::Waiting) FinishQuit(true);
}

}  // namespace standin
