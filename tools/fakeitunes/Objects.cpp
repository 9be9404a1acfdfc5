/*
 * Answers late-bound Automation calls as a small tree of COM objects, from the application down to
 * playlists and tracks, over one World that parents hand to their children. A call enters through
 * Invoke, which turns it away while a dialog shows, else wraps it in a Call for the object's own
 * Dispatch; that checks the call's shape, lets Enter journal it and apply the configured rules,
 * and then reads or changes the World. Changes of state or volume go through SetPlayerState and
 * SetVolume, which raise the events. Every object counts towards the server's references, and the
 * registered handler runs when these reach zero. The counters and lists have no locks, so calls
 * must come on one thread.
 */
#include "tools/fakeitunes/Objects.h"

#include <ocidl.h>
#include <oleauto.h>
#include <olectl.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/fakeitunes/Events.h"
#include "tools/fakeitunes/StandInProtocol.h"

namespace standin {
namespace {

void (*g_lastGone)() = nullptr;
// Objects add one each, but AddServerReference is open to other holders too, so this may stand
// above g_liveObjects.
long g_serverReferences = 0;
// Counts DispatchBase objects; a connection point is part of its application and adds nothing.
long g_liveObjects = 0;

// A row of an object's name table. Ids need to be unique only within one table: 1 is Play on the
// application and Name on a playlist.
struct Member {
  const wchar_t* name;
  DISPID id;
};

// One incoming Invoke, with its arguments in first-to-last order.
class Call {
 public:
  // Borrows the arguments and the result, so a Call must not outlive the Invoke that made it.
  Call(WORD flags, DISPPARAMS& params, VARIANT* result) : m_flags(flags), m_params(params), m_result(result) {}

  // Flags are tested bit by bit because a caller may combine method and property get in one
  // Invoke; both tests then hold.
  bool IsMethod() const { return (m_flags & DISPATCH_METHOD) != 0; }
  bool IsGet() const { return (m_flags & DISPATCH_PROPERTYGET) != 0; }
  // A put carries its value as a single argument named DISPID_PROPERTYPUT. Any other shape is no
  // put here, and the members' later get check then refuses it unless the get flag is set as well.
  bool IsPut() const {
    return (m_flags & DISPATCH_PROPERTYPUT) != 0 && m_params.cArgs == 1 && m_params.cNamedArgs == 1 &&
           m_params.rgdispidNamedArgs && m_params.rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
  }
  // Positional arguments only: a put has one argument, which is named, so its count is 0.
  UINT Count() const { return m_params.cArgs - m_params.cNamedArgs; }

  // COM passes arguments last to first, with the named ones at the front of the array. Of four
  // arguments, Arg(0) reads rgvarg[3] and Arg(3) reads rgvarg[0]. The index is not checked, so
  // callers compare Count() first.
  VARIANT& Arg(UINT index) { return m_params.rgvarg[m_params.cArgs - 1 - index]; }
  VARIANT& PutValue() { return m_params.rgvarg[0]; }

  // Converts into a local variant, so the caller's argument stays as it came: a string "5" gives
  // 5. On failure out keeps its old value, which LibraryItem::Property relies on.
  static bool AsLong(const VARIANT& v, long& out) {
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&v), 0, VT_I4))) return false;
    out = converted.lVal;
    return true;
  }
  static bool AsString(const VARIANT& v, std::wstring& out) {
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&v), 0, VT_BSTR))) return false;
    // A null BSTR is a valid empty string, with length 0. Taking the length from the BSTR keeps
    // embedded null characters.
    out.assign(converted.bstrVal ? converted.bstrVal : L"", SysStringLen(converted.bstrVal));
    // The converted BSTR belongs to this function; the long in AsLong owns nothing and needs no
    // such step.
    VariantClear(&converted);
    return true;
  }

  void ReturnLong(long value) {
    // A null result means that the caller does not want the value. When there is one, Invoke has
    // already initialised it, so the setters here overwrite it without clearing.
    if (!m_result) return;
    m_result->vt = VT_I4;
    m_result->lVal = value;
  }
  void ReturnBool(bool value) {
    if (!m_result) return;
    m_result->vt = VT_BOOL;
    m_result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  void ReturnString(const std::wstring& value) {
    if (!m_result) return;
    m_result->vt = VT_BSTR;
    // The new BSTR passes to the caller with the result.
    m_result->bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  }
  // Takes over the caller's reference.
  void ReturnObject(IDispatch* object) {
    // With nowhere to put the object, its reference must be dropped here, or it would live on and
    // keep the server's count above zero.
    if (!m_result) {
      if (object) object->Release();
      return;
    }
    // A null object is still typed VT_DISPATCH, which the caller can tell from an empty result.
    m_result->vt = VT_DISPATCH;
    m_result->pdispVal = object;
  }

 private:
  WORD m_flags;
  DISPPARAMS& m_params;
  VARIANT* m_result;
};

// A value as the journal shows it: bare when it came as the expected type, else tagged with
// its VARTYPE, so a caller passing the wrong kind of value shows up in the test.
std::wstring Show(const VARIANT& v, VARTYPE expected) {
  std::wstring text;
  // Booleans are written from their raw value, so VARIANT_TRUE reads "-1" and a non-standard true
  // such as 1 remains visible.
  if (v.vt == VT_BOOL) {
    text = std::to_wstring(v.boolVal);
  } else if (!Call::AsString(v, text)) {
    text = L"?";
  }
  // With VT_I4 expected, a long 50 shows as "50" and a string "50" as "vt8:50". A value with no
  // text form shows as "?".
  return v.vt == expected ? text : L"vt" + std::to_wstring(v.vt) + L":" + text;
}

// IUnknown and the name table of IDispatch; each object answers its own members in Dispatch.
// COM objects own themselves: the last Release deletes.
class DispatchBase : public IDispatch {
 public:
  explicit DispatchBase(std::shared_ptr<World> world) : m_world(std::move(world)) {
    ++g_liveObjects;
    AddServerReference();
  }
  virtual ~DispatchBase() {
    // The live count falls before the server reference is given up, because that may run the
    // last-gone handler, which then already sees this object as gone.
    --g_liveObjects;
    ReleaseServerReference();
  }
  DispatchBase(const DispatchBase&) = delete;
  DispatchBase& operator=(const DispatchBase&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Both interfaces give the same pointer, as COM's identity rule asks for IUnknown.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first because the member no longer exists after the delete.
    const long refs = --m_refs;
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    // Starts as unknown, so a name missing from the table needs no case of its own.
    ids[0] = DISPID_UNKNOWN;
    for (const Member& member : Members()) {
      // Automation names are case-insensitive.
      if (CompareStringOrdinal(names[0], -1, member.name, -1, TRUE) == CSTR_EQUAL) ids[0] = member.id;
    }
    if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    // Comes after the lookup because the id is needed to recognise the test's own member. Names
    // that were not found are deferred too, as a busy player cannot say whether it knows them.
    if (Deferring() && !IsTestMember(ids[0])) return Defer(names[0]);
    // No member takes named arguments.
    for (UINT i = 1; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (!params) return E_INVALIDARG;
    // Makes the result VT_EMPTY up front, so calls that fail or return nothing leave a valid
    // variant behind. NotFoundAnswer counts on this.
    if (result) VariantInit(result);
    if (Deferring() && !IsTestMember(id)) return Defer(NameOf(id));
    Call call(flags, *params, result);
    return Dispatch(id, call);
  }

 protected:
  // Members gives the names that can be looked up, Dispatch answers the ids. A client may invoke
  // an id it never looked up, so Dispatch must itself refuse what Members leaves out.
  virtual std::span<const Member> Members() const = 0;
  virtual HRESULT Dispatch(DISPID id, Call& call) = 0;

  // An id outside the table still gets readable text, such as "DISPID 7", for the journal.
  // IsTestMember compares this name and not the number, since ids have a meaning only within their
  // own class.
  std::wstring NameOf(DISPID id) const {
    for (const Member& member : Members()) {
      if (member.id == id) return member.name;
    }
    return L"DISPID " + std::to_wstring(id);
  }
  // The test's own window into the server, answered even by a busy player.
  bool IsTestMember(DISPID id) const { return NameOf(id) == L"StandInLiveObjects"; }

  World& world() { return *m_world; }
  const World& world() const { return *m_world; }
  const std::shared_ptr<World>& shared_world() const { return m_world; }

  // Journals the call; a call the rules fail is journalled with FAILED and answers E_FAIL, one
  // they hang is journalled with HUNG and never returns. Details that start with "=" are a put.
  HRESULT Enter(const std::wstring& key, const std::wstring& details = {}) {
    // A put of 50 arrives as key "SoundVolume" with details "=50" and is journalled
    // "SoundVolume=50"; the rules get the bare key and the put flag.
    const bool put = !details.empty() && details.front() == L'=';
    if (m_world->Hangs(key, put)) {
      // Has to be logged first, since HangForever does not come back.
      m_world->Log(key + details + L" HUNG");
      HangForever();
    }
    if (m_world->Fails(key, put)) {
      m_world->Log(key + details + L" FAILED");
      return E_FAIL;
    }
    // Logged before the delay, so the journal shows the call while its caller is still waiting.
    m_world->Log(key + details);
    // Slow: the single-threaded server answers nothing meanwhile, as a player stuck for a while.
    if (const DWORD delay = m_world->Delay(key, put)) Sleep(delay);
    return S_OK;
  }

  // A lookup that found nothing, answered the way the configuration asks.
  HRESULT NotFoundAnswer(Call& call) {
    // SFalse and Empty both leave the result VT_EMPTY and differ only in the code returned;
    // S_FALSE passes a SUCCEEDED test, so a caller must look at the result. NullObject returns
    // S_OK with a null VT_DISPATCH.
    switch (m_world->notFound) {
      case NotFound::SFalse:
        return S_FALSE;
      case NotFound::NullObject:
        call.ReturnObject(nullptr);
        return S_OK;
      case NotFound::Empty:
        break;
    }
    return S_OK;
  }

 private:
  // Shared, so a playlist or track still held by a client keeps working after its application has
  // been deleted.
  std::shared_ptr<World> m_world;
  // Starts at 1 for the creator, who must hand that reference on or release it.
  long m_refs = 1;
};

// Returns a raw pointer that carries the object's first reference. Pass it to ReturnObject or into
// a variant without another AddRef, or the object will never be deleted.
template <class T, class... Args>
IDispatch* Make(Args&&... args) {
  return std::make_unique<T>(std::forward<Args>(args)...).release();
}

// Moves the player between stopped (0) and playing (1); a change fires 2 or 3.
void SetPlayerState(const std::shared_ptr<World>& world, long state);

// Keeps no state of its own: the flag is in the World, so each new window object reports the same
// value.
class BrowserWindow final : public DispatchBase {
 public:
  using DispatchBase::DispatchBase;

 private:
  enum : DISPID { kMinimized = 1 };
  std::span<const Member> Members() const override {
    static constexpr Member members[] = {{L"Minimized", kMinimized}};
    return members;
  }
  HRESULT Dispatch(DISPID id, Call& call) override {
    if (id != kMinimized) return DISP_E_MEMBERNOTFOUND;
    if (call.IsPut()) {
      // Journalled before the conversion, so a value of the wrong kind is recorded even though the
      // put is then refused.
      if (const HRESULT hr = Enter(L"BrowserWindow.Minimized", L"=" + Show(call.PutValue(), VT_BOOL)); FAILED(hr)) {
        return hr;
      }
      long value = 0;
      if (!Call::AsLong(call.PutValue(), value)) return DISP_E_TYPEMISMATCH;
      // Any nonzero number counts as true, be it 1 or VARIANT_TRUE's -1.
      world().minimized = value != 0;
      return S_OK;
    }
    if (!call.IsGet() || call.Count() != 0) return DISP_E_MEMBERNOTFOUND;
    if (const HRESULT hr = Enter(L"BrowserWindow.Minimized"); FAILED(hr)) return hr;
    call.ReturnBool(world().minimized);
    return S_OK;
  }
};

// A playlist or a track of the library, named in the journal by its current name.
class LibraryItem final : public DispatchBase {
 public:
  // Holds a position in the World's items, not a copy, so changes show at once in every object for
  // the same item. Items must not be removed or reordered while such an object lives.
  LibraryItem(std::shared_ptr<World> world, std::size_t index) : DispatchBase(std::move(world)), m_index(index) {}

 private:
  enum : DISPID { kName = 1, kGetITObjectIDs, kSongRepeat, kShuffle, kPlayFirstTrack };

  Item& item() { return world().items[m_index]; }
  const Item& item() const { return world().items[m_index]; }
  std::wstring Key(const wchar_t* member) {
    return (item().isTrack ? L"Track[" : L"Playlist[") + item().name + L"]." + member;
  }

  std::span<const Member> Members() const override {
    static constexpr Member playlist[] = {{L"Name", kName},
                                          {L"GetITObjectIDs", kGetITObjectIDs},
                                          {L"SongRepeat", kSongRepeat},
                                          {L"Shuffle", kShuffle},
                                          {L"PlayFirstTrack", kPlayFirstTrack}};
    static constexpr Member track[] = {{L"Name", kName}, {L"GetITObjectIDs", kGetITObjectIDs}};
    if (item().isTrack) return track;
    return playlist;
  }

  HRESULT Dispatch(DISPID id, Call& call) override {
    // Repeats the limit of the track table for clients that invoke a playlist id on a track
    // directly.
    if (item().isTrack && id != kName && id != kGetITObjectIDs) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
      case kName:
        if (!call.IsGet() || call.Count() != 0) return DISP_E_MEMBERNOTFOUND;
        if (const HRESULT hr = Enter(Key(L"Name")); FAILED(hr)) return hr;
        call.ReturnString(item().name);
        return S_OK;
      case kGetITObjectIDs: {
        if (!call.IsMethod()) return DISP_E_MEMBERNOTFOUND;
        if (call.Count() != 4) return DISP_E_BADPARAMCOUNT;
        // All four out-pointers are checked before the call is journalled or anything is written,
        // so a bad argument leaves none of them half filled.
        for (UINT i = 0; i < 4; ++i) {
          if (call.Arg(i).vt != (VT_I4 | VT_BYREF) || !call.Arg(i).plVal) return DISP_E_TYPEMISMATCH;
        }
        if (const HRESULT hr = Enter(Key(L"GetITObjectIDs")); FAILED(hr)) return hr;
        // The order is the one ObjectById compares in, so these four values can be passed back to
        // GetITObjectByID to find the item again.
        for (UINT i = 0; i < 4; ++i) *call.Arg(i).plVal = item().ids[i];
        return S_OK;
      }
      case kSongRepeat:
        // The stored field is passed by reference, so Property writes a put straight into the
        // item.
        return Property(call, L"SongRepeat", VT_I4, item().repeat);
      case kShuffle: {
        // Property works on a long and the item keeps a bool, hence the local copy. A get or a
        // failed put leaves the copy unchanged, and storing it back then changes nothing.
        long shuffle = item().shuffle ? -1 : 0;
        const HRESULT hr = Property(call, L"Shuffle", VT_BOOL, shuffle);
        item().shuffle = shuffle != 0;
        return hr;
      }
      case kPlayFirstTrack: {
        if (!call.IsMethod() || call.Count() != 0) return DISP_E_MEMBERNOTFOUND;
        const HRESULT hr = Enter(Key(L"PlayFirstTrack"));
        // Only "stopped" (and "never") keep a started playlist silent.
        const PlayerStateMode mode = world().playerStateMode;
        if (SUCCEEDED(hr) && (mode == PlayerStateMode::Playing || mode == PlayerStateMode::None)) {
          SetPlayerState(shared_world(), 1);
        }
        return hr;
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

  // Serves both directions of a property. The value changes only after Enter has succeeded and the
  // conversion worked.
  HRESULT Property(Call& call, const wchar_t* member, VARTYPE type, long& value) {
    if (call.IsPut()) {
      if (const HRESULT hr = Enter(Key(member), L"=" + Show(call.PutValue(), type)); FAILED(hr)) return hr;
      if (!Call::AsLong(call.PutValue(), value)) return DISP_E_TYPEMISMATCH;
      return S_OK;
    }
    if (!call.IsGet() || call.Count() != 0) return DISP_E_MEMBERNOTFOUND;
    if (const HRESULT hr = Enter(Key(member)); FAILED(hr)) return hr;
    if (type == VT_BOOL) {
      call.ReturnBool(value != 0);
    } else {
      call.ReturnLong(value);
    }
    return S_OK;
  }

  std::size_t m_index;
};

void SetPlayerState(const std::shared_ptr<World>& world, long state) {
  // Setting the state it already has fires nothing: a second Play while playing is journalled but
  // raises no event.
  if (world->playerState == state) return;
  // Stored before the check for events, so PlayerState answers correctly for a player that fires
  // none.
  world->playerState = state;
  if (!EventsOn()) return;
  const DISPID event = state != 0 ? kPlayingStartedEvent : kPlayingStoppedEvent;
  // The track playing is the library's first track, when it has one; else the argument is empty.
  const auto& items = world->items;
  const auto track = std::find_if(items.begin(), items.end(), [](const Item& item) { return item.isTrack; });
  if (track == items.end()) {
    Raise(event, [](VARIANT&) {});
    return;
  }
  // The argument is made only after the causing call has returned, so the lambda keeps the index
  // and a share of the World instead of an iterator into the items.
  const auto index = static_cast<std::size_t>(track - items.begin());
  Raise(
      event,
      [world, index](VARIANT& argument) {
        // The new object's first reference goes into the argument.
        argument.vt = VT_DISPATCH;
        argument.pdispVal = Make<LibraryItem>(world, index);
      },
      L"Track[" + track->name + L"]");
}

void SetVolume(World& world, long volume) {
  // Only a real change is announced: 50 over 50 is silent, 60 over 50 is stored and raised with 60
  // as its argument.
  if (world.volume == volume) return;
  world.volume = volume;
  Raise(
      kSoundVolumeChangedEvent,
      [volume](VARIANT& argument) {
        argument.vt = VT_I4;
        argument.lVal = volume;
      },
      std::to_wstring(volume));
}

// Playlists and tracks share one list in the World; this view skips the tracks and numbers the
// playlists from 1 in list order.
class PlaylistCollection final : public DispatchBase {
 public:
  using DispatchBase::DispatchBase;

 private:
  enum : DISPID { kCount = 1, kItem, kItemByName };
  std::span<const Member> Members() const override {
    static constexpr Member members[] = {{L"Count", kCount}, {L"Item", kItem}, {L"ItemByName", kItemByName}};
    return members;
  }

  HRESULT Dispatch(DISPID id, Call& call) override {
    // Item and ItemByName are properties that take an argument, so they too must come as gets.
    if (!call.IsGet()) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
      case kCount: {
        if (call.Count() != 0) return DISP_E_BADPARAMCOUNT;
        if (const HRESULT hr = Enter(L"Playlists.Count"); FAILED(hr)) return hr;
        long count = 0;
        for (const Item& item : world().items) count += item.isTrack ? 0 : 1;
        // A negative playlistCount means the true number; zero or more is reported in its place,
        // whatever the library holds.
        call.ReturnLong(world().playlistCount >= 0 ? world().playlistCount : count);
        return S_OK;
      }
      case kItem: {
        long index = 0;
        if (call.Count() != 1) return DISP_E_BADPARAMCOUNT;
        if (!Call::AsLong(call.Arg(0), index)) return DISP_E_TYPEMISMATCH;
        if (const HRESULT hr = Enter(L"Playlists.Item", L" " + Show(call.Arg(0), VT_I4)); FAILED(hr)) {
          return hr;
        }
        // With 3 playlists and a configured count of 10, index 5 becomes (5 - 1) % 3 + 1 = 2, the
        // second playlist. Index 11 is beyond the configured count as well, so it is left alone
        // and ends in DISP_E_BADINDEX.
        long listed = 0;
        for (const Item& item : world().items) listed += item.isTrack ? 0 : 1;
        // Past the library, a count said larger than it comes round to its first playlist again.
        if (listed > 0 && index > listed && index <= world().playlistCount) index = (index - 1) % listed + 1;
        long seen = 0;
        for (std::size_t i = 0; i < world().items.size(); ++i) {
          // The order of the two tests matters: seen must grow for playlists only. For a track
          // followed by playlists A and B, index 2 stops at B. Zero and negative indexes match
          // nothing, because seen is at least 1 when compared.
          if (world().items[i].isTrack || ++seen != index) continue;
          call.ReturnObject(Make<LibraryItem>(shared_world(), i));
          return S_OK;
        }
        return DISP_E_BADINDEX;
      }
      case kItemByName: {
        std::wstring name;
        if (call.Count() != 1) return DISP_E_BADPARAMCOUNT;
        if (!Call::AsString(call.Arg(0), name)) return DISP_E_TYPEMISMATCH;
        if (const HRESULT hr = Enter(L"Playlists.ItemByName", L" " + Show(call.Arg(0), VT_BSTR)); FAILED(hr)) {
          return hr;
        }
        for (std::size_t i = 0; i < world().items.size(); ++i) {
          // The comparison is exact, case included, unlike that of member names. Of playlists with
          // the same name the first is returned.
          if (world().items[i].isTrack || world().items[i].name != name) continue;
          call.ReturnObject(Make<LibraryItem>(shared_world(), i));
          return S_OK;
        }
        return NotFoundAnswer(call);
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
};

// A step on the way from the application to its playlists; its name is fixed and each read of
// Playlists makes a new collection over the same World.
class Source final : public DispatchBase {
 public:
  using DispatchBase::DispatchBase;

 private:
  enum : DISPID { kName = 1, kPlaylists };
  std::span<const Member> Members() const override {
    static constexpr Member members[] = {{L"Name", kName}, {L"Playlists", kPlaylists}};
    return members;
  }
  HRESULT Dispatch(DISPID id, Call& call) override {
    if (!call.IsGet() || call.Count() != 0) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
      case kName:
        if (const HRESULT hr = Enter(L"Source.Name"); FAILED(hr)) return hr;
        call.ReturnString(L"Library");
        return S_OK;
      case kPlaylists:
        if (const HRESULT hr = Enter(L"Source.Playlists"); FAILED(hr)) return hr;
        call.ReturnObject(Make<PlaylistCollection>(shared_world()));
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
};

class Application;
// Plain pointers that hold no reference. The constructor adds an entry and the destructor takes it
// out, so the list does not keep an application alive.
std::vector<Application*> g_applications;

// The application object; unless the configuration says "events none" it is also the container
// of one connection point, for the player's events.
class Application final : public DispatchBase, public IConnectionPointContainer {
 public:
  // The point only stores the reference, so it may be given an application still under
  // construction.
  explicit Application(std::shared_ptr<World> world) : DispatchBase(std::move(world)), m_point(*this) {
    // The parameter hides the method world() and has been moved from, hence the explicit this.
    this->world().Log(L"new Application");
    g_applications.push_back(this);
  }
  ~Application() override {
    // Leaves the list and drops the sinks before the base destructor gives up the server
    // reference, which may end the server. Sinks are kept by the application's address, which a
    // later object could reuse.
    std::erase(g_applications, this);
    RemoveSinks(this);
    world().Log(L"delete Application");
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // With events off the request falls through to the base class, which answers E_NOINTERFACE
    // like an object without connection points.
    if (out && world().events && IsEqualIID(iid, IID_IConnectionPointContainer)) {
      *out = static_cast<IConnectionPointContainer*>(this);
      AddRef();
      return S_OK;
    }
    return DispatchBase::QueryInterface(iid, out);
  }
  // Both base interfaces declare AddRef and Release; these overrides lead both to the one count.
  ULONG STDMETHODCALLTYPE AddRef() override { return DispatchBase::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return DispatchBase::Release(); }

  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (Deferring()) return Defer(L"FindConnectionPoint");
    if (!IsEqualIID(iid, kEventsIid)) return CONNECT_E_NOCONNECTION;
    *out = &m_point;
    // Counts on the application, so a client that holds only the point keeps the whole application
    // alive.
    m_point.AddRef();
    return S_OK;
  }

  // What a user does at the player is no incoming call: it skips Enter, so no rule can fail or
  // delay it, yet it raises the same events as a client's change.
  void UserSetsVolume(long volume) { SetVolume(world(), volume); }
  void UserStops() { SetPlayerState(shared_world(), 0); }

 private:
  // The events' connection point: its own COM identity, but it lives and dies with the
  // application, whose count it shares.
  class EventPoint final : public IConnectionPoint {
   public:
    explicit EventPoint(Application& application) : m_application(application) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
      if (!out) return E_POINTER;
      if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IConnectionPoint)) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_application.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_application.Release(); }

    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
      if (!iid) return E_POINTER;
      *iid = kEventsIid;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override {
      if (!out) return E_POINTER;
      *out = &m_application;
      m_application.AddRef();
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
      if (!sink || !cookie) return E_POINTER;
      *cookie = 0;
      if (Deferring()) return Defer(L"Advise");
      if (const HRESULT hr = m_application.Enter(L"Advise"); FAILED(hr)) return hr;
      // A sink answers the events' own interface id, or at least IDispatch.
      IDispatch* dispatch = nullptr;
      // Both answers are used as an IDispatch pointer, which fits because a dispinterface has the
      // layout of IDispatch.
      if (FAILED(sink->QueryInterface(kEventsIid, reinterpret_cast<void**>(&dispatch))) &&
          FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
        return CONNECT_E_CANNOTCONNECT;
      }
      *cookie = AddSink(&m_application, dispatch);
      // Gives back the reference from QueryInterface, so the sink list cannot rely on it.
      dispatch->Release();
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
      if (Deferring()) return Defer(L"Unadvise");
      if (const HRESULT hr = m_application.Enter(L"Unadvise"); FAILED(hr)) return hr;
      return RemoveSink(&m_application, cookie) ? S_OK : CONNECT_E_NOCONNECTION;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override {
      if (out) *out = nullptr;
      return E_NOTIMPL;
    }

   private:
    Application& m_application;
  };

  enum : DISPID {
    kPlay = 1,
    kPause,
    kStop,
    kNextTrack,
    kSoundVolume,
    kBrowserWindow,
    kLibrarySource,
    kGetITObjectByID,
    kPlayerState,
    kLiveObjects = 100,
  };
  std::span<const Member> Members() const override {
    // PlayerState has to stay last: first(9) below cuts exactly this tenth entry. A new member
    // goes before it, and the 9 must then grow by one.
    static constexpr Member members[] = {{L"Play", kPlay},
                                         {L"Pause", kPause},
                                         {L"Stop", kStop},
                                         {L"NextTrack", kNextTrack},
                                         {L"SoundVolume", kSoundVolume},
                                         {L"BrowserWindow", kBrowserWindow},
                                         {L"LibrarySource", kLibrarySource},
                                         {L"GetITObjectByID", kGetITObjectByID},
                                         {L"StandInLiveObjects", kLiveObjects},
                                         {L"PlayerState", kPlayerState}};
    // An older player without the member: every name but the last.
    if (world().playerStateMode == PlayerStateMode::None) return std::span<const Member>(members).first(9);
    return members;
  }

  HRESULT Dispatch(DISPID id, Call& call) override {
    switch (id) {
      case kPlay:
        // In the Never mode Play succeeds but asks for state 0, so the player does not start.
        return Command(call, L"Play", world().playerStateMode == PlayerStateMode::Never ? 0 : 1);
      case kPause:
        // Pause and Stop both lead to state 0, so a client cannot tell them apart by PlayerState.
        return Command(call, L"Pause", 0);
      case kStop:
        return Command(call, L"Stop", 0);
      case kPlayerState:
        if (world().playerStateMode == PlayerStateMode::None) return DISP_E_MEMBERNOTFOUND;
        if (!call.IsGet() || call.Count() != 0) return DISP_E_MEMBERNOTFOUND;
        if (const HRESULT hr = Enter(L"PlayerState"); FAILED(hr)) return hr;
        call.ReturnLong(world().playerState);
        return S_OK;
      case kNextTrack:
        // Gives no new state, so the player goes on playing or stays stopped.
        return Command(call, L"NextTrack");
      case kSoundVolume:
        if (call.IsPut()) {
          if (const HRESULT hr = Enter(L"SoundVolume", L"=" + Show(call.PutValue(), VT_I4)); FAILED(hr)) {
            return hr;
          }
          long volume = 0;
          if (!Call::AsLong(call.PutValue(), volume)) return DISP_E_TYPEMISMATCH;
          SetVolume(world(), volume);
          return S_OK;
        }
        if (!call.IsGet() || call.Count() != 0) return DISP_E_MEMBERNOTFOUND;
        if (const HRESULT hr = Enter(L"SoundVolume"); FAILED(hr)) return hr;
        call.ReturnLong(world().volume);
        return S_OK;
      case kBrowserWindow:
        if (!call.IsGet() || call.Count() != 0) return DISP_E_MEMBERNOTFOUND;
        if (const HRESULT hr = Enter(L"BrowserWindow"); FAILED(hr)) return hr;
        call.ReturnObject(Make<BrowserWindow>(shared_world()));
        return S_OK;
      case kLibrarySource:
        if (!call.IsGet() || call.Count() != 0) return DISP_E_MEMBERNOTFOUND;
        if (const HRESULT hr = Enter(L"LibrarySource"); FAILED(hr)) return hr;
        call.ReturnObject(Make<Source>(shared_world()));
        return S_OK;
      case kGetITObjectByID:
        return ObjectById(call);
      case kLiveObjects:
        // The test's window into the server; not a player call, so not journalled.
        if (!call.IsGet()) return DISP_E_MEMBERNOTFOUND;
        // Counts the objects of all applications, including the one being asked.
        call.ReturnLong(g_liveObjects);
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

  // The default of -1 means that the command leaves the player state alone. A command that Enter
  // fails changes nothing either.
  HRESULT Command(Call& call, const wchar_t* name, long newState = -1) {
    if (!call.IsMethod() || call.Count() != 0) return DISP_E_MEMBERNOTFOUND;
    const HRESULT hr = Enter(name);
    if (SUCCEEDED(hr) && newState >= 0) SetPlayerState(shared_world(), newState);
    return hr;
  }

  HRESULT ObjectById(Call& call) {
    if (!call.IsMethod()) return DISP_E_MEMBERNOTFOUND;
    if (call.Count() != 4) return DISP_E_BADPARAMCOUNT;
    long ids[4] = {};
    std::wstring shown;
    // Here the ids come by value and are converted, so other number types are accepted but show in
    // the journal: the longs 1 2 3 4 give "GetITObjectByID 1 2 3 4", a string "4" at the end gives
    // " vt8:4".
    for (UINT i = 0; i < 4; ++i) {
      if (!Call::AsLong(call.Arg(i), ids[i])) return DISP_E_TYPEMISMATCH;
      shown += L" " + Show(call.Arg(i), VT_I4);
    }
    if (const HRESULT hr = Enter(L"GetITObjectByID", shown); FAILED(hr)) return hr;
    for (std::size_t i = 0; i < world().items.size(); ++i) {
      const Item& item = world().items[i];
      // All four ids must match; tracks and playlists are searched alike, and the first match
      // wins.
      if (item.ids[0] == ids[0] && item.ids[1] == ids[1] && item.ids[2] == ids[2] && item.ids[3] == ids[3]) {
        call.ReturnObject(Make<LibraryItem>(shared_world(), i));
        return S_OK;
      }
    }
    return NotFoundAnswer(call);
  }

  EventPoint m_point;
};

}  // namespace

void SetLastReferenceHandler(void (*lastGone)()) { g_lastGone = lastGone; }

void AddServerReference() { ++g_serverReferences; }

// Runs the handler whenever the count returns to zero, not just the first time. Each call must
// pair with one AddServerReference.
void ReleaseServerReference() {
  if (--g_serverReferences == 0 && g_lastGone) g_lastGone();
}

long LiveObjects() { return g_liveObjects; }

void HangForever() {
  // Alive but stuck, as a player blocked in a call is: no answer and no message pumped, so
  // every later call waits too, until the process is killed.
  for (;;) Sleep(INFINITE);
}

// The caller receives the application's first reference and must release it.
IDispatch* NewApplication(std::shared_ptr<World> world) { return Make<Application>(std::move(world)); }

void UserSetsVolume(long volume) {
  // Walks a copy, so a change to the list during the loop cannot upset the iteration. Where
  // applications share a World, the first one makes the change and the others find it done, so the
  // event is raised once.
  for (Application* application : std::vector<Application*>(g_applications)) application->UserSetsVolume(volume);
}

void UserStops() {
  for (Application* application : std::vector<Application*>(g_applications)) application->UserStops();
}

}  // namespace standin
