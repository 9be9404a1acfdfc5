#include "player/ITunesSession.h"

#include <cstddef>
#include <new>

#include "base/wruntime_error.h"

namespace {

constexpr wchar_t kProgId[] = L"iTunes.Application";
constexpr long kRepeatAll = 2;

class LockGuard {
 public:
  explicit LockGuard(CRITICAL_SECTION& lock) : m_lock(lock) { EnterCriticalSection(&m_lock); }
  ~LockGuard() { LeaveCriticalSection(&m_lock); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  CRITICAL_SECTION& m_lock;
};

}  // namespace

// Inside a message another thread sent, say: the server is fine.
bool CallRefused(HRESULT hr) {
  return hr == RPC_E_CANTCALLOUT_ININPUTSYNCCALL || hr == RPC_E_CANTCALLOUT_INASYNCCALL ||
         hr == RPC_E_CANTCALLOUT_INEXTERNALCALL || hr == RPC_E_CANTCALLOUT_AGAIN || hr == RPC_E_WRONG_THREAD;
}

bool CallRejected(HRESULT hr) { return hr == RPC_E_CALL_REJECTED || hr == RPC_E_SERVERCALL_RETRYLATER; }

// An RPC failure, other than the busy server's "try again later".
bool ServerGone(HRESULT hr) {
  if (CallRejected(hr) || CallRefused(hr)) return false;
  if (HRESULT_FACILITY(hr) == FACILITY_RPC && FAILED(hr)) return true;
  // The Win32 RPC runtime's own errors (RPC_S_SERVER_UNAVAILABLE, RPC_S_CALL_FAILED, ...).
  const bool rpcRuntime = HRESULT_FACILITY(hr) == FACILITY_WIN32 && HRESULT_CODE(hr) >= RPC_S_INVALID_STRING_BINDING &&
                          HRESULT_CODE(hr) <= RPC_S_INVALID_ASYNC_CALL;
  return rpcRuntime || hr == CO_E_OBJNOTCONNECTED;
}

ITunesSession::ITunesSession() { InitializeCriticalSection(&m_lock); }

ITunesSession::~ITunesSession() {
  m_app.Reset();
  DeleteCriticalSection(&m_lock);
}

ITunesSession& ITunesSession::Instance() {
  // Made in place on the first call, lock included, and never destroyed: releasing iTunes'
  // object from a static destructor would run after COM has been shut down.
  alignas(ITunesSession) static std::byte storage[sizeof(ITunesSession)];
  static ITunesSession* const session = ::new (static_cast<void*>(storage)) ITunesSession;
  return *session;
}

void ITunesSession::Acquire() {
  LockGuard guard(m_lock);
  if (!m_app) {
    DispatchObject app;
    if (FAILED(DispatchObject::CreateLocalServer(kProgId, app))) {
      throw wruntime_error(L"couldn't start itunes interface");
    }
    m_app = std::move(app);
    m_lost = false;
  }
  ++m_users;
}

void ITunesSession::Adopt(DispatchObject app) {
  LockGuard guard(m_lock);
  if (!m_app) {
    m_app = std::move(app);
    m_lost = false;
  }
  ++m_users;
}

void ITunesSession::Release() {
  LockGuard guard(m_lock);
  if (m_users == 0) return;
  if (--m_users == 0) {
    m_app.Reset();
    m_lost = false;
  }
}

int ITunesSession::UserCount() const {
  LockGuard guard(m_lock);
  return m_users;
}

bool ITunesSession::Lost() const {
  LockGuard guard(m_lock);
  return m_lost;
}

bool ITunesSession::Alive() {
  UINT count = 0;
  // Not a player command: a round trip to the server that nobody hears.
  return !m_app || !ServerGone(Checked(m_app.get()->GetTypeInfoCount(&count)));
}

bool ITunesSession::CallsAllowed() {
  UINT count = 0;
  return !m_app || !CallRefused(m_app.get()->GetTypeInfoCount(&count));
}

HRESULT ITunesSession::Checked(HRESULT hr) {
  if (ServerGone(hr)) {
    LockGuard guard(m_lock);
    m_lost = true;
  }
  return hr;
}

void ITunesSession::MinimizeWindow() {
  DispatchObject window;
  if (FAILED(Checked(m_app.GetObject(L"BrowserWindow", window))) || !window) return;
  Checked(window.Put(L"Minimized", true));
}

bool ITunesSession::PlayPlaylist(const PlaylistIds& ids, const std::wstring& name, bool shuffle) {
  std::optional<FoundPlaylist> found = FindPlaylist(ids, name);
  if (!found) return false;
  PlayFound(*found, shuffle);
  return true;
}

std::optional<FoundPlaylist> ITunesSession::FindPlaylist(const PlaylistIds& ids, const std::wstring& name) {
  if (std::optional<FoundPlaylist> found = FindById(ids)) return found;
  return FindByName(name);
}

std::optional<FoundPlaylist> ITunesSession::FindById(const PlaylistIds& ids) {
  FoundPlaylist found{{}, true};
  // Only S_OK with an object is "found": a type-library server turns "none" into S_OK and an
  // empty result, a hand-written one may say S_FALSE.
  const HRESULT hr = Checked(m_app.GetObject(L"GetITObjectByID", found.playlist, long{ids.source},
                                             long{ids.playlist}, long{ids.track}, long{ids.database}));
  if (hr != S_OK || !found.playlist) return std::nullopt;
  // The late-bound form of asking for the playlist interface: ids may name a track or a source.
  if (!found.playlist.Answers(L"PlayFirstTrack")) return std::nullopt;
  return found;
}

std::optional<FoundPlaylist> ITunesSession::FindByName(const std::wstring& name) {
  DispatchObject source;
  if (FAILED(Checked(m_app.GetObject(L"LibrarySource", source))) || !source) return std::nullopt;
  DispatchObject playlists;
  if (FAILED(Checked(source.GetObject(L"Playlists", playlists))) || !playlists) return std::nullopt;
  FoundPlaylist found{{}, false};
  if (FAILED(Checked(playlists.GetObject(L"ItemByName", found.playlist, Variant(name)))) || !found.playlist)
    return std::nullopt;
  return found;
}

bool ITunesSession::PlayFound(FoundPlaylist& found, bool shuffle) {
  DispatchObject& playlist = found.playlist;
  if (found.byIds) {
    // The second shuffle pair makes iTunes reshuffle (or unshuffle) a playlist it remembered.
    Checked(playlist.Put(L"SongRepeat", kRepeatAll));
    Checked(playlist.Put(L"Shuffle", shuffle));
    Checked(m_app.Call(L"Stop"));
    Checked(playlist.Put(L"Shuffle", false));
    Checked(playlist.Put(L"Shuffle", shuffle));
  } else {
    // Found by name: iTunes' repeat mode stays as the user left it.
    Checked(playlist.Put(L"Shuffle", shuffle));
    Checked(m_app.Call(L"Stop"));
  }
  return SUCCEEDED(Checked(playlist.Call(L"PlayFirstTrack")));
}

std::optional<bool> ITunesSession::HasPlaylist(const PlaylistIds& ids, const std::wstring& name) {
  DispatchObject found;
  const HRESULT hr = m_app.GetObject(L"GetITObjectByID", found, long{ids.source}, long{ids.playlist}, long{ids.track},
                                     long{ids.database});
  if (hr == S_OK && found && found.Answers(L"PlayFirstTrack")) return true;
  DispatchObject source;
  if (FAILED(m_app.GetObject(L"LibrarySource", source)) || !source) return std::nullopt;
  DispatchObject playlists;
  if (FAILED(source.GetObject(L"Playlists", playlists)) || !playlists) return std::nullopt;
  DispatchObject playlist;
  return SUCCEEDED(playlists.GetObject(L"ItemByName", playlist, Variant(name))) && playlist;
}

std::optional<long> ITunesSession::SoundVolume() {
  Variant value;
  if (FAILED(Checked(m_app.Get(L"SoundVolume", value)))) return std::nullopt;
  return value.ToLong();
}

void ITunesSession::SetVolume(std::uint32_t volume) {
  if (volume > 100) return;
  SessionUse use(*this);
  Checked(m_app.Put(L"SoundVolume", static_cast<long>(volume)));
}

void ITunesSession::ListPlaylists(std::vector<std::wstring>& names, std::vector<PlaylistIds>& ids, std::size_t most) {
  DispatchObject source;
  if (FAILED(m_app.GetObject(L"LibrarySource", source)) || !source) return;
  DispatchObject playlists;
  if (FAILED(source.GetObject(L"Playlists", playlists)) || !playlists) return;
  Variant countValue;
  if (FAILED(playlists.Get(L"Count", countValue))) return;
  const std::optional<long> count = countValue.ToLong();
  if (!count) return;

  long sourceId = 0, playlistId = 0, trackId = 0, databaseId = 0;
  std::size_t listed = 0;
  for (long index = 1; index <= *count && listed < most; ++index) {
    DispatchObject playlist;
    if (FAILED(playlists.GetObject(L"Item", playlist, index)) || !playlist) return;
    Variant nameValue;
    if (FAILED(playlist.Get(L"Name", nameValue))) return;
    std::optional<std::wstring> name = nameValue.ToString();
    if (!name) return;
    // The whole library and the party shuffle are no choice for an alarm.
    if (*name == L"Library" || *name == L"Party Shuffle") continue;
    if (FAILED(playlist.Call(L"GetITObjectIDs", Variant::ByRef(sourceId), Variant::ByRef(playlistId),
                             Variant::ByRef(trackId), Variant::ByRef(databaseId)))) {
      return;
    }
    ++listed;
    names.push_back(std::move(*name));
    ids.push_back({static_cast<std::int32_t>(sourceId), static_cast<std::int32_t>(playlistId),
                   static_cast<std::int32_t>(trackId), static_cast<std::int32_t>(databaseId)});
  }
}

void ITunesSession::Play() { Checked(m_app.Call(L"Play")); }
void ITunesSession::Pause() { Checked(m_app.Call(L"Pause")); }
void ITunesSession::Stop() { Checked(m_app.Call(L"Stop")); }
void ITunesSession::NextTrack() { Checked(m_app.Call(L"NextTrack")); }
void ITunesSession::PutSoundVolume(long volume) { Checked(m_app.Put(L"SoundVolume", volume)); }

std::optional<long> ITunesSession::PlayerState() {
  Variant state;
  if (FAILED(Checked(m_app.Get(L"PlayerState", state)))) return std::nullopt;
  return state.ToLong();
}

PlayerStateReading ITunesSession::ReadPlayerState() {
  // Only the name lookup tells a player that has no state to give from one that fails to give it.
  if (const HRESULT hr = Checked(m_app.Lookup(L"PlayerState")); FAILED(hr)) {
    return {hr != DISP_E_UNKNOWNNAME, std::nullopt};
  }
  Variant state;
  if (FAILED(Checked(m_app.Get(L"PlayerState", state)))) return {};
  return {true, state.ToLong()};
}
