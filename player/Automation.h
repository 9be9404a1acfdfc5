// Late-bound OLE Automation: owned BSTR and VARIANT, and an IDispatch that remembers its DISPIDs.
#pragma once

#include <ole2.h>
#include <oleauto.h>
#include <windows.h>
#include <wrl/client.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

template <class T>
using ComPtr = Microsoft::WRL::ComPtr<T>;

// An owned BSTR, freed with SysFreeString.
class Bstr {
 public:
  Bstr() noexcept = default;
  explicit Bstr(std::wstring_view text);
  ~Bstr() { SysFreeString(m_s); }

  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : m_s(std::exchange(other.m_s, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept;

  BSTR get() const noexcept { return m_s; }
  // Frees the current string and hands out the slot for a callee to fill.
  BSTR* Receive() noexcept;
  BSTR Detach() noexcept { return std::exchange(m_s, nullptr); }
  std::size_t size() const noexcept { return m_s ? SysStringLen(m_s) : 0; }
  std::wstring str() const { return std::wstring(m_s ? m_s : L"", size()); }

 private:
  BSTR m_s = nullptr;
};

// An owned VARIANT, cleared with VariantClear. A by-reference variant points at storage the
// caller keeps; clearing it leaves that storage alone.
class Variant {
 public:
  Variant() noexcept { VariantInit(&m_v); }
  explicit Variant(long value) noexcept;
  explicit Variant(int value) noexcept : Variant(static_cast<long>(value)) {}
  explicit Variant(bool value) noexcept;
  explicit Variant(std::wstring_view text);
  explicit Variant(const wchar_t* text) : Variant(std::wstring_view(text)) {}
  explicit Variant(const std::wstring& text) : Variant(std::wstring_view(text)) {}
  ~Variant() { VariantClear(&m_v); }

  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  Variant(Variant&& other) noexcept;
  Variant& operator=(Variant&& other) noexcept;

  // A VT_I4 | VT_BYREF argument: the callee writes into target.
  static Variant ByRef(long& target) noexcept;

  VARIANT* get() noexcept { return &m_v; }
  const VARIANT* get() const noexcept { return &m_v; }
  // Clears the value and hands out the slot for a callee to fill.
  VARIANT* Receive() noexcept;
  void Clear() noexcept;
  VARTYPE type() const noexcept { return m_v.vt; }

  // The value coerced to a number or a string; nothing when it cannot be.
  std::optional<long> ToLong() const;
  std::optional<std::wstring> ToString() const;
  // The object a VT_DISPATCH or VT_UNKNOWN value holds (null for any other kind or a null object).
  ComPtr<IDispatch> ToDispatch() const;

 private:
  VARIANT m_v;
};

// Watches the automation calls one thread makes, for the thread that owns a player: each call
// (a name lookup, an invoke, an activation) is announced before it is made and its result shown
// after, and a call the server refused as busy is made again when the observer says so.
class CallObserver {
 public:
  enum class Kind : std::uint8_t { kActivation, kCall };
  // False: the call is not made, and answers kCallHeldBack.
  virtual bool BeforeCall(Kind kind) = 0;
  // True to make the call again (after the observer has waited as long as it wants).
  virtual bool AfterCall(HRESULT hr) = 0;

 protected:
  ~CallObserver() = default;
};

// What a call answers that the thread's observer held back.
constexpr HRESULT kCallHeldBack = E_ABORT;

// Sets the observer of the calling thread's calls (nullptr: none); returns the one it replaces.
CallObserver* ObserveThreadCalls(CallObserver* observer) noexcept;

// An IDispatch called by member name. Each name is looked up once per object and kept.
class DispatchObject {
 public:
  DispatchObject() = default;
  explicit DispatchObject(ComPtr<IDispatch> object) : m_object(std::move(object)) {}

  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;
  DispatchObject(DispatchObject&&) noexcept = default;
  DispatchObject& operator=(DispatchObject&&) noexcept = default;

  explicit operator bool() const noexcept { return m_object != nullptr; }
  IDispatch* get() const noexcept { return m_object.Get(); }
  void Reset() noexcept;

  // Creates the application object of a local server named by its ProgID.
  static HRESULT CreateLocalServer(const wchar_t* progId, DispatchObject& out);

  // Whether the object knows the member (the late-bound way to ask "are you that interface?").
  bool Answers(std::wstring_view name);
  // The result of looking the member up: DISP_E_UNKNOWNNAME when the object has no such member.
  HRESULT Lookup(std::wstring_view name);

  template <class... Args>
  HRESULT Call(std::wstring_view name, Args&&... args) {
    auto packed = Pack(std::forward<Args>(args)...);
    return Invoke(name, DISPATCH_METHOD, packed, nullptr);
  }

  template <class... Args>
  HRESULT Get(std::wstring_view name, Variant& out, Args&&... args) {
    auto packed = Pack(std::forward<Args>(args)...);
    return Invoke(name, DISPATCH_PROPERTYGET, packed, &out);
  }

  template <class T>
  HRESULT Put(std::wstring_view name, T&& value) {
    Variant packed = ToVariant(std::forward<T>(value));
    return InvokePut(name, packed);
  }

  // A member that yields an object: a property (BrowserWindow, Item) or a method
  // (GetITObjectByID); asked for as either, the way late-bound callers do.
  // The member's own result comes back; out holds the object only when there is one, and a
  // successful call that yields no object returns S_FALSE with out left empty.
#pragma push_macro("GetObject")
#undef GetObject
  template <class... Args>
  HRESULT GetObject(std::wstring_view name, DispatchObject& out, Args&&... args) {
    auto packed = Pack(std::forward<Args>(args)...);
    return InvokeForObject(name, packed, out);
  }
  // wingdi.h makes GetObject a macro for GetObjectW; callers reach the same member either way.
  template <class... Args>
  HRESULT GetObjectW(std::wstring_view name, DispatchObject& out, Args&&... args) {
    return GetObject(name, out, std::forward<Args>(args)...);
  }
#pragma pop_macro("GetObject")

  // Arguments are given first to last; DISPPARAMS wants them last to first, which this does.
  HRESULT Invoke(std::wstring_view name, WORD flags, std::span<Variant> args, Variant* result);

 private:
  static Variant ToVariant(Variant&& v) noexcept { return std::move(v); }
  template <class T>
  static Variant ToVariant(T&& v) {
    return Variant(std::forward<T>(v));
  }
  template <class... Args>
  static std::array<Variant, sizeof...(Args)> Pack(Args&&... args) {
    return {ToVariant(std::forward<Args>(args))...};
  }

  HRESULT IdOf(std::wstring_view name, DISPID& id);
  HRESULT InvokePut(std::wstring_view name, Variant& value);
  HRESULT InvokeForObject(std::wstring_view name, std::span<Variant> args, DispatchObject& out);

  ComPtr<IDispatch> m_object;
  std::map<std::wstring, DISPID, std::less<>> m_ids;
};
