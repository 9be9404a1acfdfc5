#include "player/ComPlayerBackend.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

#include <tlhelp32.h>

#include <atomic>
#include <cstdint>

#include "base/wruntime_error.h"

namespace {

constexpr long kPlayerStopped = 0;

// The player's outgoing event interface (_IiTunesEvents) and its events, by DISPID.
constexpr IID kPlayerEventsIid = {0x5846eb78, 0x317e, 0x4b6f, {0xb0, 0xc3, 0x11, 0xee, 0x8c, 0x8f, 0xee, 0xf2}};
enum : DISPID {
  kPlayingStartedEvent = 2,
  kPlayingStoppedEvent = 3,
  kCallsDeferredEvent = 6,
  kCallsAnsweredEvent = 7,
  kQuittingEvent = 8,
  kAboutToWarnOfClientsEvent = 9,
  kVolumeChangedEvent = 10,
};

// An event's first argument as a number; nothing when it has none or it is no number.
std::optional<long> FirstArgument(const DISPPARAMS* params) {
  if (!params || params->cArgs == 0 || !params->rgvarg) return std::nullopt;
  // DISPPARAMS holds the arguments last to first.
  Variant copy;
  if (FAILED(VariantCopyInd(copy.get(), &params->rgvarg[params->cArgs - 1]))) return std::nullopt;
  return copy.ToLong();
}

// Waits so long, dispatching the thread's messages meanwhile, as a thread in an apartment must.
void PumpFor(std::chrono::milliseconds delay) {
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(delay.count());
  for (ULONGLONG now = GetTickCount64(); now < until; now = GetTickCount64()) {
    const DWORD woken = MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(until - now), QS_ALLINPUT,
                                                    MWMO_INPUTAVAILABLE);
    if (woken != WAIT_OBJECT_0) continue;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// A value of HKEY_CLASSES_ROOT as text; empty when it is missing.
std::wstring ClassesText(const std::wstring& subKey) {
  wchar_t value[1024] = {};
  DWORD size = sizeof(value) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CLASSES_ROOT, subKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return {};
  return value;
}

// The file name of the program that serves the player's class (its LocalServer32 command line:
// a quoted path, or a path up to ".exe", or up to its first blank); empty when none is known.
std::wstring PlayerServerImage() {
  const std::wstring clsid = ClassesText(L"iTunes.Application\\CLSID");
  if (clsid.empty()) return {};
  std::wstring line = ClassesText(L"CLSID\\" + clsid + L"\\LocalServer32");
  line.erase(0, std::min(line.size(), line.find_first_not_of(L" \t")));
  std::wstring path;
  if (!line.empty() && line.front() == L'"') {
    path = line.substr(1, line.find(L'"', 1) - 1);
  } else {
    std::wstring lower = line;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    const std::size_t exe = lower.find(L".exe");
    path = exe != std::wstring::npos ? line.substr(0, exe + 4) : line.substr(0, line.find(L' '));
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Whether a process of the player's server runs, asked of the system, not of the player: a
// player that defers calls, or was never started, is asked nothing.
bool PlayerServerRuns() {
  const std::wstring image = PlayerServerImage();
  if (image.empty()) return false;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;  // cannot tell: not taken for dead
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
    found = CompareStringOrdinal(entry.szExeFile, -1, image.c_str(), -1, TRUE) == CSTR_EQUAL;
  }
  CloseHandle(snapshot);
  return found;
}

// The player last taken hold of, marshalled (table-weak) for another apartment of this process
// and left in the player thread's slot: the thread that comes after one given up for stuck takes
// hold of the same player through it, straight to its server (not through the stuck apartment),
// without starting one. The owner's number tells its own from one left by an earlier thread.
struct Offered {
  std::uint64_t owner = 0;
  ComPtr<IStream> stream;
};

std::uint64_t NewOwner() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

// COM asks it what to do with a call the player rejected as busy: try again while the call's
// deadline leaves time for it, then give up, and the call fails with the rejection. It lives as
// long as the backend, which revokes it first; its reference count means nothing.
class ComPlayerBackend::Filter final : public IMessageFilter {
 public:
  explicit Filter(CallWatch& watch) : m_watch(watch) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMessageFilter) {
      *object = static_cast<IMessageFilter*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
    return SERVERCALL_ISHANDLED;
  }
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD rejectType) override {
    if (rejectType != SERVERCALL_RETRYLATER && rejectType != SERVERCALL_REJECTED) return kCancel;
    const std::optional<std::chrono::milliseconds> after = m_watch.RetryAfter();
    // Below 100 COM tries again at once, without waiting.
    return after ? static_cast<DWORD>(std::max<long long>(after->count(), 100)) : kCancel;
  }
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }

 private:
  static constexpr DWORD kCancel = static_cast<DWORD>(-1);

  CallWatch& m_watch;
};

// The sink the player's events come to: an IDispatch of ours that answers the events'
// interface id. It belongs to the backend, which cuts it off from COM (CoDisconnectObject)
// before it goes, so no call can reach it afterwards; its reference count means nothing.
class ComPlayerBackend::EventSink final : public IDispatch {
 public:
  explicit EventSink(ComPlayerBackend& owner) : m_owner(owner) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kPlayerEventsIid) {
      *object = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    for (UINT i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  // Every event is taken, known or not: the player has nothing to learn from our answer.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (result) VariantInit(result);
    m_owner.OnPlayerEvent(id, params);
    return S_OK;
  }

 private:
  ComPlayerBackend& m_owner;
};

ComPlayerBackend::ComPlayerBackend(CallWatch& watch)
    : m_watch(watch),
      m_handOverOwner(NewOwner()),
      m_filter(std::make_unique<Filter>(watch)),
      m_sink(std::make_unique<EventSink>(*this)) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    throw std::runtime_error("the player thread could not enter an apartment");
  }
  m_filterRegistered = SUCCEEDED(CoRegisterMessageFilter(m_filter.get(), m_previousFilter.GetAddressOf()));
  m_previousObserver = ObserveThreadCalls(this);
}

ComPlayerBackend::~ComPlayerBackend() {
  LetGo();
  ObserveThreadCalls(m_previousObserver);
  if (m_filterRegistered) {
    ComPtr<IMessageFilter> ours;
    CoRegisterMessageFilter(m_previousFilter.Get(), ours.GetAddressOf());
  }
  m_previousFilter.Reset();
  CoUninitialize();
}

bool ComPlayerBackend::Running() const { return static_cast<bool>(m_session.m_app); }

bool ComPlayerBackend::BeforeCall(CallObserver::Kind kind) {
  if (m_abandoned) return false;
  // A busy player's call made again runs on under the deadline it began with.
  if (std::exchange(m_retrying, false)) {
    if (!m_watch.Abandoned()) return true;
    m_abandoned = true;
    return false;
  }
  if (!m_watch.BeginCall(kind == CallObserver::Kind::kActivation ? CallWatch::Kind::kActivation
                                                                 : CallWatch::Kind::kCall)) {
    m_abandoned = true;
    return false;
  }
  return true;
}

bool ComPlayerBackend::AfterCall(HRESULT hr) {
  // Quitting while this request talks to it: the request ends here and lets go.
  if (ServerGone(hr) || m_quitAnnounced) m_gone = true;
  if (CallRejected(hr)) {
    // Where COM does not ask the message filter, the busy player is retried here, as it would.
    if (const std::optional<std::chrono::milliseconds> after = m_watch.RetryAfter()) {
      PumpFor(*after);
      m_retrying = true;
      return true;
    }
    m_refused = true;
  } else if (CallRefused(hr)) {
    m_refused = true;
  }
  return false;
}

void ComPlayerBackend::BeginRequest() {
  m_gone = false;
  m_refused = false;
}

PlayerOutcome ComPlayerBackend::Fail() {
  if (m_gone) {
    LetGo();
    return PlayerOutcome::kFailed;
  }
  // Given up for stuck: the answer went out already, as timed out.
  if (m_abandoned) return PlayerOutcome::kTimedOut;
  return PlayerOutcome::kRefused;
}

bool ComPlayerBackend::EnsureApplication() {
  // Made earlier, the player may have ended since: this request starts one afresh.
  if (m_session.m_app && !m_session.Alive()) LetGo();
  if (m_session.m_app) return true;
  try {
    m_session.Acquire();
  } catch (const wruntime_error&) {
    return false;
  }
  OnApplicationMade();
  return true;
}

bool ComPlayerBackend::Attach() {
  BeginRequest();
  if (m_session.m_app) return true;
  // What an earlier thread held; its server must still run, or there is nothing to reach. The
  // stream holds no reference of its own: a player that nobody holds any more is gone from it.
  // Left in place (it holds nothing) until this thread offers its own, so that a thread after
  // this one, should it hang here too, still finds the player.
  const std::shared_ptr<Offered> offered = std::static_pointer_cast<Offered>(m_watch.ExchangeLeft(nullptr));
  m_watch.ExchangeLeft(offered);
  if (!offered || !offered->stream || !PlayerServerRuns() || !BeforeCall(CallObserver::Kind::kCall)) return false;
  const LARGE_INTEGER start{};
  offered->stream->Seek(start, STREAM_SEEK_SET, nullptr);
  ComPtr<IDispatch> app;
  const HRESULT unmarshalled =
      CoUnmarshalInterface(offered->stream.Get(), IID_IDispatch, reinterpret_cast<void**>(app.GetAddressOf()));
  if (FAILED(unmarshalled) || !app) return false;
  m_session.Adopt(DispatchObject(std::move(app)));
  OnApplicationMade();
  return !m_abandoned;
}

bool ComPlayerBackend::ServerAlive() { return !m_session.m_app || PlayerServerRuns(); }

void ComPlayerBackend::LetGo() {
  m_prepared.reset();  // before the application object it came from
  m_wasPrepared = false;
  // Let go of by us, it is nobody's to take hold of after us. A thread given up for stuck
  // leaves it for the next.
  if (!m_watch.Abandoned()) {
    std::shared_ptr<Offered> offered = std::static_pointer_cast<Offered>(m_watch.ExchangeLeft(nullptr));
    if (offered && offered->owner != m_handOverOwner) m_watch.ExchangeLeft(std::move(offered));  // an earlier one's
  }
  if (m_session.m_app) {
    OnApplicationGoing();
    while (m_session.UserCount() > 0) m_session.Release();
  }
  // What the player said applies to the object let go; a fresh one starts with no news. Calls
  // it deferred are no longer held for it: the ringing hears so, as if it answered again.
  if (std::exchange(m_deferring, false)) Tell(PlayerEventKind::kCallsAnswered, 0);
  m_quitAnnounced = false;
  m_quitting = false;
}

void ComPlayerBackend::OnApplicationMade() {
  OfferForHandOver();
  // A player without the connection point, or one that refuses the sink, is driven without
  // events, as it always was. Each call gets an ordinary call's deadline.
  if (!BeforeCall(CallObserver::Kind::kCall)) return;
  ComPtr<IConnectionPointContainer> container;
  if (FAILED(m_session.m_app.get()->QueryInterface(IID_PPV_ARGS(&container)))) return;
  if (!BeforeCall(CallObserver::Kind::kCall)) return;
  ComPtr<IConnectionPoint> point;
  if (FAILED(container->FindConnectionPoint(kPlayerEventsIid, point.GetAddressOf())) || !point) return;
  if (!BeforeCall(CallObserver::Kind::kCall)) return;
  DWORD cookie = 0;
  if (FAILED(point->Advise(static_cast<IDispatch*>(m_sink.get()), &cookie))) {
    CoDisconnectObject(m_sink.get(), 0);
    return;
  }
  m_eventPoint = std::move(point);
  m_cookie = cookie;
}

void ComPlayerBackend::OfferForHandOver() {
  if (!BeforeCall(CallObserver::Kind::kCall)) return;
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()))) return;
  // Weak: the stream keeps nothing of the player alive, so it never needs releasing (which
  // would ask a server that may hang); taken up, it asks the server for a reference then.
  if (FAILED(CoMarshalInterface(stream.Get(), IID_IDispatch, m_session.m_app.get(), MSHCTX_INPROC, nullptr,
                                MSHLFLAGS_TABLEWEAK)))
    return;
  const LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  auto offered = std::make_shared<Offered>();
  offered->owner = m_handOverOwner;
  offered->stream = std::move(stream);
  m_watch.ExchangeLeft(std::move(offered));
}

void ComPlayerBackend::OnApplicationGoing() {
  if (m_eventPoint) {
    // A player that defers calls would hold Unadvise up, and one that quits takes no more
    // calls; either way the sink is cut off below and the player drops it at its next event.
    if (!m_deferring && !m_quitting && BeforeCall(CallObserver::Kind::kCall)) m_eventPoint->Unadvise(m_cookie);
    m_eventPoint.Reset();
    m_cookie = 0;
  }
  // Whatever the player still holds of the sink reaches nothing from now on.
  CoDisconnectObject(m_sink.get(), 0);
}

void ComPlayerBackend::StandBy(bool standingBy) {
  if (std::exchange(m_standingBy, standingBy) == standingBy) return;
  if (!m_deferring) return;
  // The ringing hears of a deferral only while this player is the one it deals with: it was told
  // of this one, and the music it deals with now answers; or it was not, and is now.
  if (standingBy) {
    m_watch.Announce(PlayerEventKind::kCallsAnswered, 0);
  } else {
    m_watch.Announce(PlayerEventKind::kCallsDeferred, m_deferReason);
  }
}

void ComPlayerBackend::Tell(PlayerEventKind event, long value) {
  if (m_standingBy) {
    // Nobody's news while another player plays; the thread still looks whether to let go.
    m_watch.Wake();
    return;
  }
  m_watch.Announce(event, value);
}

void ComPlayerBackend::OnPlayerEvent(DISPID id, const DISPPARAMS* params) {
  switch (id) {
    case kPlayingStartedEvent:
      Tell(PlayerEventKind::kPlayingStarted, 0);
      break;
    case kPlayingStoppedEvent:
      Tell(PlayerEventKind::kPlayingStopped, 0);
      break;
    case kCallsDeferredEvent:
      m_deferring = true;
      m_deferReason = FirstArgument(params).value_or(0);
      Tell(PlayerEventKind::kCallsDeferred, m_deferReason);
      break;
    case kCallsAnsweredEvent:
      m_deferring = false;
      Tell(PlayerEventKind::kCallsAnswered, 0);
      break;
    case kAboutToWarnOfClientsEvent:
      // The user quits the player, which waits a few seconds for its automation clients to let
      // go before it warns them off: the thread lets go as soon as this call returns.
      m_deferring = false;
      m_quitAnnounced = true;
      Tell(PlayerEventKind::kQuitAsked, 0);
      break;
    case kQuittingEvent:
      m_deferring = false;
      m_quitAnnounced = true;
      m_quitting = true;
      Tell(PlayerEventKind::kQuitting, 0);
      break;
    case kVolumeChangedEvent:
      if (const std::optional<long> volume = FirstArgument(params)) Tell(PlayerEventKind::kVolumeChanged, *volume);
      break;
    default:
      break;  // the library, a track's details, the user interface: nothing the ringing needs
  }
}

PlayerOutcome ComPlayerBackend::Prepare(const PlayerRequest& request) {
  BeginRequest();
  if (!EnsureApplication()) return PlayerOutcome::kFailed;
  m_prepared.reset();
  m_wasPrepared = false;
  if (request.minimize) m_session.MinimizeWindow();
  if (Faulted()) return Fail();
  std::optional<FoundPlaylist> found = m_session.FindPlaylist(request.ids, request.name);
  if (Faulted()) return Fail();
  m_wasPrepared = true;
  m_preparedIds = request.ids;
  m_preparedName = request.name;
  if (!found) return PlayerOutcome::kPlaylistMissing;
  m_prepared = std::move(found);
  return PlayerOutcome::kDone;
}

PlayerOutcome ComPlayerBackend::Start(const PlayerRequest& request, std::optional<long>& volumeBefore) {
  BeginRequest();
  if (!EnsureApplication()) return PlayerOutcome::kFailed;
  // What was prepared is used once: a later Start minimises and looks up again.
  const bool wasPrepared = std::exchange(m_wasPrepared, false);
  std::optional<FoundPlaylist> playlist = std::exchange(m_prepared, std::nullopt);
  if (playlist && (request.ids != m_preparedIds || request.name != m_preparedName)) playlist.reset();
  if (request.readVolume) {
    volumeBefore = m_session.SoundVolume();
    if (Faulted()) return Fail();
    // Told now, so that a start given up on later has still told it.
    if (volumeBefore) m_watch.Announce(PlayerEventKind::kVolumeRead, *volumeBefore);
  }
  if (request.silence) {
    m_session.PutSoundVolume(0);
    if (Faulted()) return Fail();
  }
  // Prepared, the window was minimised then.
  if (request.minimize && !wasPrepared) {
    m_session.MinimizeWindow();
    if (Faulted()) return Fail();
  }
  if (!playlist) {
    playlist = m_session.FindPlaylist(request.ids, request.name);
    if (Faulted()) return Fail();
    if (!playlist) return PlayerOutcome::kPlaylistMissing;
  }
  const bool took = m_session.PlayFound(*playlist, request.shuffle);
  playlist.reset();
  if (Faulted()) return Fail();
  return took ? PlayerOutcome::kPlaying : PlayerOutcome::kNotPlaying;
}

PlayerOutcome ComPlayerBackend::PutVolume(long volume) {
  BeginRequest();
  m_session.PutSoundVolume(volume);
  return Faulted() ? Fail() : PlayerOutcome::kDone;
}

PlayerOutcome ComPlayerBackend::Command(void (ITunesSession::*command)()) {
  BeginRequest();
  (m_session.*command)();
  return Faulted() ? Fail() : PlayerOutcome::kDone;
}

PlayerOutcome ComPlayerBackend::Pause() { return Command(&ITunesSession::Pause); }
PlayerOutcome ComPlayerBackend::Play() { return Command(&ITunesSession::Play); }
PlayerOutcome ComPlayerBackend::Stop() { return Command(&ITunesSession::Stop); }

PlayerOutcome ComPlayerBackend::Snooze() {
  BeginRequest();
  // The music stops with the player moved on by one track, so the next ringing starts afresh.
  for (const auto command : {&ITunesSession::Play, &ITunesSession::NextTrack, &ITunesSession::Stop}) {
    (m_session.*command)();
    if (Faulted()) return Fail();
  }
  return PlayerOutcome::kDone;
}

PlayerOutcome ComPlayerBackend::CheckPlayback() {
  BeginRequest();
  const PlayerStateReading reading = m_session.ReadPlayerState();
  if (Faulted()) return Fail();
  // Only a player that has no state to ask is taken at its word; an answer that could not be
  // read counts as silence.
  if (!reading.hasMember) return PlayerOutcome::kPlaying;
  return reading.state && *reading.state != kPlayerStopped ? PlayerOutcome::kPlaying : PlayerOutcome::kNotPlaying;
}

PlayerOutcome ComPlayerBackend::ListPlaylists(std::vector<std::wstring>& names, std::vector<PlaylistIds>& ids) {
  BeginRequest();
  if (!EnsureApplication()) return PlayerOutcome::kFailed;
  m_session.ListPlaylists(names, ids, kMaxListedPlaylists);
  if (Faulted()) return Fail();
  return PlayerOutcome::kDone;
}

PlayerBackendFactory ComPlayerBackends() {
  return [](CallWatch& watch) -> std::unique_ptr<PlayerBackend> { return std::make_unique<ComPlayerBackend>(watch); };
}
