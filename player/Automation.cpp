/*
 * Makes late-bound calls on COM objects by member name, with owned strings and variants carrying
 * arguments and results. A call first turns the name into a DISPID, from the object's own cache or
 * by asking the server, and then invokes that id. Activation, name lookup and invoke all run
 * through one retry loop, which consults an observer kept per thread. Failures travel back as
 * HRESULTs, and an observer's refusal looks like any other failed call.
 */
#include "player/Automation.h"

#include <utility>
#include <vector>

namespace {

thread_local CallObserver* t_observer = nullptr;

// Makes one call to a server, announced to the thread's observer, and again as long as the
// observer wants it made again.
template <class Call>
HRESULT Observed(CallObserver::Kind kind, Call&& call) {
  for (;;) {
    // Read afresh for each attempt, yet held across it, so the observer that announced a call is
    // also the one shown its result, even if another is installed meanwhile.
    CallObserver* const observer = t_observer;
    if (observer && !observer->BeforeCall(kind)) return kCallHeldBack;
    const HRESULT hr = call();
    if (!observer || !observer->AfterCall(hr)) return hr;
  }
}

}  // namespace

CallObserver* ObserveThreadCalls(CallObserver* observer) noexcept { return std::exchange(t_observer, observer); }

Bstr::Bstr(std::wstring_view text) : m_s(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
  if (this != &other) {
    SysFreeString(m_s);
    m_s = std::exchange(other.m_s, nullptr);
  }
  return *this;
}

// The old string is freed first because a callee overwrites the slot without looking at what it
// held.
BSTR* Bstr::Receive() noexcept {
  SysFreeString(m_s);
  m_s = nullptr;
  return &m_s;
}

Variant::Variant(long value) noexcept {
  VariantInit(&m_v);
  m_v.vt = VT_I4;
  m_v.lVal = value;
}

Variant::Variant(bool value) noexcept {
  VariantInit(&m_v);
  m_v.vt = VT_BOOL;
  // Automation's true is -1 (all bits set), not 1, so the bool cannot simply be assigned.
  m_v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

Variant::Variant(std::wstring_view text) {
  VariantInit(&m_v);
  m_v.vt = VT_BSTR;
  // Detach hands the string to the variant; otherwise the temporary Bstr would free it at the end
  // of this statement.
  m_v.bstrVal = Bstr(text).Detach();
}

Variant::Variant(Variant&& other) noexcept {
  // A VARIANT is a plain value: moving is a bitwise copy and emptying the source.
  m_v = other.m_v;
  // Init, not Clear: clearing would free the string or release the object that m_v now owns.
  VariantInit(&other.m_v);
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    VariantClear(&m_v);
    m_v = other.m_v;
    VariantInit(&other.m_v);
  }
  return *this;
}

Variant Variant::ByRef(long& target) noexcept {
  Variant v;
  v.m_v.vt = VT_I4 | VT_BYREF;
  v.m_v.plVal = &target;
  return v;
}

VARIANT* Variant::Receive() noexcept {
  Clear();
  return &m_v;
}

void Variant::Clear() noexcept {
  VariantClear(&m_v);
  VariantInit(&m_v);
}

// VariantChangeType only reads its source; the headers merely forget the const.
std::optional<long> Variant::ToLong() const {
  Variant converted;
  // Converts into a separate variant, so the stored value keeps its type: the string "42" yields
  // 42 and stays a string.
  if (FAILED(VariantChangeType(converted.get(), const_cast<VARIANT*>(&m_v), 0, VT_I4))) return std::nullopt;
  return converted.m_v.lVal;
}

std::optional<std::wstring> Variant::ToString() const {
  Variant converted;
  if (FAILED(VariantChangeType(converted.get(), const_cast<VARIANT*>(&m_v), 0, VT_BSTR))) return std::nullopt;
  const BSTR s = converted.m_v.bstrVal;
  // A null BSTR counts as an empty string, and taking the length from SysStringLen keeps embedded
  // null characters.
  return std::wstring(s ? s : L"", s ? SysStringLen(s) : 0);
}

ComPtr<IDispatch> Variant::ToDispatch() const {
  ComPtr<IDispatch> object;
  if (m_v.vt == VT_DISPATCH) {
    // The assignment adds a reference, so the returned pointer stays valid after this variant is
    // cleared.
    object = m_v.pdispVal;
  } else if (m_v.vt == VT_UNKNOWN && m_v.punkVal) {
    m_v.punkVal->QueryInterface(IID_PPV_ARGS(object.GetAddressOf()));
  }
  return object;
}

void DispatchObject::Reset() noexcept {
  m_object.Reset();
  // DISPIDs mean something only to the object that gave them, so the cache goes with it.
  m_ids.clear();
}

HRESULT DispatchObject::CreateLocalServer(const wchar_t* progId, DispatchObject& out) {
  out.Reset();
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) return hr;
  ComPtr<IDispatch> object;
  hr = Observed(CallObserver::Kind::kActivation, [&] {
    // GetAddressOf does not release what the pointer holds, so each attempt starts from an empty
    // one.
    object.Reset();
    return CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                            reinterpret_cast<void**>(object.GetAddressOf()));
  });
  if (FAILED(hr)) return hr;
  if (!object) return E_NOINTERFACE;
  out = DispatchObject(std::move(object));
  return S_OK;
}

HRESULT DispatchObject::IdOf(std::wstring_view name, DISPID& id) {
  if (!m_object) return E_POINTER;
  if (const auto known = m_ids.find(name); known != m_ids.end()) {
    id = known->second;
    return S_OK;
  }
  // The lookup needs a null-terminated, writable name, which a string_view does not promise; the
  // copy then becomes the cache key.
  std::wstring copy(name);
  LPOLESTR names[] = {copy.data()};
  const HRESULT hr = Observed(CallObserver::Kind::kCall, [&] {
    return m_object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  });
  // Only successes are kept: a name the object did not know may be answered by a later try.
  if (SUCCEEDED(hr)) m_ids.emplace(std::move(copy), id);
  return hr;
}

bool DispatchObject::Answers(std::wstring_view name) {
  DISPID id = DISPID_UNKNOWN;
  return SUCCEEDED(IdOf(name, id));
}

HRESULT DispatchObject::Lookup(std::wstring_view name) {
  DISPID id = DISPID_UNKNOWN;
  return IdOf(name, id);
}

namespace {

// Frees what a failing Invoke may have put into its exception record; we never read it.
struct ExceptionRecord {
  EXCEPINFO info{};
  ~ExceptionRecord() {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
  }
};

HRESULT InvokeById(IDispatch* object, DISPID id, WORD flags, DISPPARAMS& params, Variant* result) {
  return Observed(CallObserver::Kind::kCall, [&] {
    // Declared inside the lambda so that each attempt gets a zeroed record and frees its own
    // strings before the next; Receive likewise empties the result each time.
    ExceptionRecord exception;
    UINT badArgument = 0;
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result ? result->Receive() : nullptr,
                          &exception.info, &badArgument);
  });
}

}  // namespace

HRESULT DispatchObject::Invoke(std::wstring_view name, WORD flags, std::span<Variant> args, Variant* result) {
  if (result) result->Clear();
  DISPID id = DISPID_UNKNOWN;
  if (const HRESULT hr = IdOf(name, id); FAILED(hr)) return hr;
  // Shallow copies: the Variants keep owning what the arguments hold.
  std::vector<VARIANTARG> reversed;
  reversed.reserve(args.size());
  // Arguments (a, b, c) are stored as c, b, a. The copies are never cleared, as that would free
  // what the caller's Variants still own.
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*it->get());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  return InvokeById(m_object.Get(), id, flags, params, result);
}

HRESULT DispatchObject::InvokePut(std::wstring_view name, Variant& value) {
  DISPID id = DISPID_UNKNOWN;
  if (const HRESULT hr = IdOf(name, id); FAILED(hr)) return hr;
  // A property put must pass its new value as a named argument with this special id, hence one
  // argument of which one is named.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{value.get(), &named, 1, 1};
  return InvokeById(m_object.Get(), id, DISPATCH_PROPERTYPUT, params, nullptr);
}

HRESULT DispatchObject::InvokeForObject(std::wstring_view name, std::span<Variant> args, DispatchObject& out) {
  out.Reset();
  Variant result;
  const HRESULT hr = Invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, &result);
  if (FAILED(hr)) return hr;
  ComPtr<IDispatch> object = result.ToDispatch();
  if (!object) return S_FALSE;
  out = DispatchObject(std::move(object));
  return hr;
}
