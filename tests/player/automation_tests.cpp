// The late-bound wrappers against an in-process IDispatch that records what it is handed.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "player/Automation.h"

namespace {

// Keeps its own count so a test can see every reference handed out come back.
class CountedDispatch : public IDispatch {
 public:
  virtual ~CountedDispatch() = default;
  // Starts at 1 for the test's own hold. The objects live on the stack and Release never deletes,
  // so a count back at 1 means everything taken was also given back.
  long refs = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      // The caller gets a reference of its own with the pointer, as COM requires.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // A plain increment without interlocking, so only one thread at a time may use the object; the
  // test that starts a thread joins it at once.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Knows no names and no members: on its own this class only serves as an object to be returned.
  // SpyDispatch overrides both calls.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

// Turns an argument into text that tests can compare. The type is part of it, so a number passed
// as a string shows up; true reads "BOOL:-1", because VARIANT_TRUE is -1. For a by-reference long
// only the kind is shown, as its address differs from run to run.
std::wstring Show(const VARIANT& v) {
  switch (v.vt) {
    case VT_I4:
      return L"I4:" + std::to_wstring(v.lVal);
    case VT_BOOL:
      return L"BOOL:" + std::to_wstring(v.boolVal);
    case VT_BSTR:
      // Takes the stored length, so text with a NUL inside is kept whole.
      return L"BSTR:" + std::wstring(v.bstrVal, SysStringLen(v.bstrVal));
    case VT_I4 | VT_BYREF:
      return L"I4&";
    default:
      return L"vt" + std::to_wstring(v.vt);
  }
}

// Records each Invoke (arguments shown first to last) and answers with what the test set.
class SpyDispatch final : public CountedDispatch {
 public:
  struct Seen {
    std::wstring name;
    WORD flags = 0;
    std::vector<std::wstring> args;
    std::vector<DISPID> named;
  };

  // Tests may add names while running, to see whether an unknown one is asked for again.
  std::map<std::wstring, DISPID> ids{{L"Play", 1}, {L"Volume", 2}, {L"Child", 3}, {L"Ids", 4}};
  // Counts failed lookups too, which is how the tests tell a remembered name from a repeated
  // question.
  int lookups = 0;
  std::vector<Seen> seen;
  HRESULT answer = S_OK;
  int rejections = 0;  // so many Invokes are rejected as busy before the answer
  std::function<void(VARIANT&)> result;

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* out) override {
    ++lookups;
    if (count != 1) return E_INVALIDARG;
    const auto found = ids.find(names[0]);
    if (found == ids.end()) return DISP_E_UNKNOWNNAME;
    *out = found->second;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* out, EXCEPINFO*,
                                   UINT*) override {
    Seen call;
    // Finds the name back from the id, so records can be read without the numbers; an id not in
    // the table leaves it empty.
    for (const auto& [name, known] : ids) {
      if (known == id) call.name = name;
    }
    call.flags = flags;
    // DISPPARAMS holds the arguments last to first, so counting down restores the caller's order:
    // with three, i runs 2, 1, 0. The test before the decrement keeps the unsigned index from
    // wrapping.
    for (UINT i = params->cArgs; i-- > 0;) {
      VARIANT& arg = params->rgvarg[i];
      call.args.push_back(Show(arg));
      // The value written depends on the slot, so a caller can see which slot its variable had.
      if (arg.vt == (VT_I4 | VT_BYREF)) *arg.plVal = static_cast<long>(10 + i);
    }
    call.named.assign(params->rgdispidNamedArgs, params->rgdispidNamedArgs + params->cNamedArgs);
    // Recorded before the rejection below, so attempts that are turned away count in seen as well.
    seen.push_back(call);
    if (rejections > 0) {
      --rejections;
      return RPC_E_CALL_REJECTED;
    }
    // Runs whatever answer is, so a test can pair a result with S_FALSE.
    if (out && result) result(*out);
    return answer;
  }
};

TEST(BstrTest, KeepsTextWithNulsAndNonAsciiAndFreesOnMove) {
  // The literal has 15 characters; the count of 16 takes its closing NUL too. The text thus has a
  // NUL in the middle and one at the end, and code that stopped at the first would keep only six
  // characters.
  const std::wstring text(L"R\u00e9veil\0and more", 16);
  Bstr s(text);
  EXPECT_EQ(s.size(), text.size());
  EXPECT_EQ(s.str(), text);

  Bstr moved(std::move(s));
  EXPECT_EQ(s.get(), nullptr);
  EXPECT_EQ(moved.str(), text);

  *moved.Receive() = SysAllocString(L"filled by a callee");
  EXPECT_EQ(moved.str(), L"filled by a callee");
  // A Bstr that holds nothing reads as empty text.
  EXPECT_EQ(Bstr().str(), L"");
}

TEST(VariantTest, ArgumentKindsAndConversions) {
  struct Case {
    Variant value;
    VARTYPE type;
    // No value means that the conversion must fail, as for "Morning"; that is different from
    // VT_EMPTY, which converts to 0.
    std::optional<long> number;
    std::optional<std::wstring> text;
  };
  Case cases[] = {
      {Variant(31L), VT_I4, 31, L"31"},     {Variant(-5), VT_I4, -5, L"-5"},
      {Variant(true), VT_BOOL, -1, L"-1"},  {Variant(false), VT_BOOL, 0, L"0"},
      {Variant(L"42"), VT_BSTR, 42, L"42"}, {Variant(std::wstring(L"Morning")), VT_BSTR, std::nullopt, L"Morning"},
      {Variant(), VT_EMPTY, 0, L""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.value.type(), c.type);
    EXPECT_EQ(c.value.ToLong(), c.number) << c.type;
    EXPECT_EQ(c.value.ToString(), c.text) << c.type;
  }
  // Looks at the raw field: COM's true is -1, and a plain 1 would not equal VARIANT_TRUE.
  EXPECT_EQ(cases[2].value.get()->boolVal, VARIANT_TRUE);
}

TEST(VariantTest, MovesOwnershipAndByRefPointsAtCallersStorage) {
  Variant a(L"text");
  Variant b(std::move(a));
  EXPECT_EQ(a.type(), VT_EMPTY);
  EXPECT_EQ(b.ToString(), L"text");
  a = std::move(b);
  EXPECT_EQ(a.ToString(), L"text");

  long target = 0;
  Variant ref = Variant::ByRef(target);
  EXPECT_EQ(ref.type(), VT_I4 | VT_BYREF);
  *ref.get()->plVal = 77;
  EXPECT_EQ(target, 77);
  // Clearing a by-reference variant only drops the pointer; the caller's variable keeps its 77.
  ref.Clear();
  EXPECT_EQ(target, 77);
}

// Each kind of call must return an error without an object behind it, so callers needn't test for
// emptiness first.
TEST(DispatchObjectTest, EmptyObjectAnswersEveryCallWithEPointer) {
  DispatchObject empty;
  Variant out;
  DispatchObject child;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.Call(L"Play"), E_POINTER);
  EXPECT_EQ(empty.Get(L"Volume", out), E_POINTER);
  EXPECT_EQ(empty.Put(L"Volume", 3L), E_POINTER);
  EXPECT_EQ(empty.GetObject(L"Child", child), E_POINTER);
  EXPECT_FALSE(empty.Answers(L"Play"));
}

TEST(DispatchObjectTest, PassesArgumentsFirstToLastWithTheRightInvokeKind) {
  SpyDispatch spy;
  {
    DispatchObject object{ComPtr<IDispatch>(&spy)};
    Variant out;
    DispatchObject child;
    long a = 0, b = 0;
    EXPECT_EQ(object.Call(L"Play", 1L, true, L"three"), S_OK);
    EXPECT_EQ(object.Put(L"Volume", 31L), S_OK);
    EXPECT_EQ(object.Get(L"Volume", out, 7), S_OK);
    // The spy sets no result here, so the call succeeds but brings no object, which GetObject
    // reports as S_FALSE.
    EXPECT_EQ(object.GetObject(L"Child", child, L"name"), S_FALSE);
    EXPECT_EQ(object.Call(L"Ids", Variant::ByRef(a), Variant::ByRef(b)), S_OK);
    EXPECT_EQ(a, 11);  // the first argument sits last in DISPPARAMS
    EXPECT_EQ(b, 10);
  }
  struct Expected {
    const wchar_t* name;
    WORD flags;
    std::vector<std::wstring> args;
    // Filled only for the property put: Automation requires the new value to be named
    // DISPID_PROPERTYPUT.
    std::vector<DISPID> named;
  };
  const Expected expected[] = {
      {L"Play", DISPATCH_METHOD, {L"I4:1", L"BOOL:-1", L"BSTR:three"}, {}},
      {L"Volume", DISPATCH_PROPERTYPUT, {L"I4:31"}, {DISPID_PROPERTYPUT}},
      {L"Volume", DISPATCH_PROPERTYGET, {L"I4:7"}, {}},
      {L"Child", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {L"BSTR:name"}, {}},
      {L"Ids", DISPATCH_METHOD, {L"I4&", L"I4&"}, {}},
  };
  ASSERT_EQ(spy.seen.size(), std::size(expected));
  for (std::size_t i = 0; i < spy.seen.size(); ++i) {
    EXPECT_EQ(spy.seen[i].name, expected[i].name) << i;
    EXPECT_EQ(spy.seen[i].flags, expected[i].flags) << i;
    EXPECT_EQ(spy.seen[i].args, expected[i].args) << i;
    EXPECT_EQ(spy.seen[i].named, expected[i].named) << i;
  }
  // Checked after the inner scope, when the wrapper is gone and must have released the spy.
  EXPECT_EQ(spy.refs, 1);
}

TEST(DispatchObjectTest, LooksEachNameUpOncePerObjectButRetriesUnknownNames) {
  SpyDispatch spy;
  {
    DispatchObject object{ComPtr<IDispatch>(&spy)};
    for (int i = 0; i < 3; ++i) object.Call(L"Play");
    object.Put(L"Volume", 1L);
    object.Put(L"Volume", 2L);
    // Five calls but two names, so two lookups.
    EXPECT_EQ(spy.lookups, 2);
    EXPECT_TRUE(object.Answers(L"Play"));
    EXPECT_EQ(spy.lookups, 2);

    EXPECT_EQ(object.Call(L"Missing"), DISP_E_UNKNOWNNAME);
    EXPECT_FALSE(object.Answers(L"Missing"));
    // Failures aren't remembered: Call and Answers each asked again, which takes the count from 2
    // to 4 and lets a name that appears later be found.
    EXPECT_EQ(spy.lookups, 4);
    spy.ids[L"Missing"] = 9;
    EXPECT_TRUE(object.Answers(L"Missing"));

    // Another object over the same server object starts with its own table.
    DispatchObject other{ComPtr<IDispatch>(&spy)};
    other.Call(L"Play");
    // The fifth lookup was the successful one for "Missing"; the sixth is this object's own for
    // "Play".
    EXPECT_EQ(spy.lookups, 6);
  }
  EXPECT_EQ(spy.refs, 1);
}

TEST(DispatchObjectTest, GetObjectFindsAnObjectOnlyWhenOneComesBack) {
  enum Kind { Object, UnknownObject, Empty, NullObject, Number };
  struct Case {
    const char* what;
    HRESULT answer;
    Kind kind;
    HRESULT expected;
    // Kept apart from expected because S_FALSE can come with an object: the code is passed on and
    // the object is still taken.
    bool found;
  };
  const Case cases[] = {
      {"S_OK with an object", S_OK, Object, S_OK, true},
      {"S_OK with an IUnknown", S_OK, UnknownObject, S_OK, true},
      {"S_OK with VT_EMPTY", S_OK, Empty, S_FALSE, false},
      {"S_OK with a null VT_DISPATCH", S_OK, NullObject, S_FALSE, false},
      {"S_OK with a number", S_OK, Number, S_FALSE, false},
      {"S_FALSE with nothing", S_FALSE, Empty, S_FALSE, false},
      {"S_FALSE with an object", S_FALSE, Object, S_FALSE, true},
      {"failure", E_FAIL, Empty, E_FAIL, false},
  };
  for (const auto& c : cases) {
    SpyDispatch spy;
    CountedDispatch child;
    spy.answer = c.answer;
    spy.result = [&](VARIANT& out) {
      switch (c.kind) {
        case Object:
          out.vt = VT_DISPATCH;
          out.pdispVal = &child;
          // The reference travels with the result and becomes the receiver's to release.
          child.AddRef();
          break;
        case UnknownObject:
          out.vt = VT_UNKNOWN;
          out.punkVal = &child;
          child.AddRef();
          break;
        case NullObject:
          out.vt = VT_DISPATCH;
          out.pdispVal = nullptr;
          break;
        case Number:
          out.vt = VT_I4;
          out.lVal = 5;
          break;
        case Empty:
          break;
      }
    };
    {
      DispatchObject object{ComPtr<IDispatch>(&spy)};
      DispatchObject found;
      EXPECT_EQ(object.GetObject(L"Child", found, 1L, 2L, 3L, 4L), c.expected) << c.what;
      EXPECT_EQ(static_cast<bool>(found), c.found) << c.what;
      if (c.found) {
        EXPECT_EQ(found.get(), static_cast<IDispatch*>(&child)) << c.what;
      }
    }
    // By now both wrappers are destroyed, so the reference added to the result must be gone as
    // well.
    EXPECT_EQ(child.refs, 1) << c.what << ": every reference to the result is given back";
    EXPECT_EQ(spy.refs, 1) << c.what;
  }
}

// Tells what it is shown and asks for a rejected call again so many times.
class RecordingObserver final : public CallObserver {
 public:
  std::vector<std::wstring> seen;
  int retries = 0;
  bool holdBack = false;

  bool BeforeCall(Kind kind) override {
    seen.push_back(kind == Kind::kActivation ? L"activation" : L"call");
    return !holdBack;
  }
  // Asks for another attempt only after a rejection and while retries are left, using one up each
  // time.
  bool AfterCall(HRESULT hr) override {
    seen.push_back(hr == S_OK ? L"ok" : hr == RPC_E_CALL_REJECTED ? L"rejected" : L"failed");
    if (hr != RPC_E_CALL_REJECTED || retries == 0) return false;
    --retries;
    return true;
  }
};

TEST(CallObserverTest, SeesEveryCallOfItsThreadAndMakesARejectedOneAgainWhenItSays) {
  SpyDispatch spy;
  RecordingObserver observer;
  CallObserver* const before = ObserveThreadCalls(&observer);
  EXPECT_EQ(before, nullptr);
  {
    DispatchObject object{ComPtr<IDispatch>(&spy)};
    spy.rejections = 2;
    observer.retries = 5;
    // Two rejections and five allowed retries make three Invokes. The first "call", "ok" pair in
    // the observer's record is the name lookup, which is observed like any other call.
    EXPECT_EQ(object.Call(L"Play"), S_OK);
    EXPECT_EQ(spy.seen.size(), 3u) << "made again until it went through";
    EXPECT_EQ(observer.seen, (std::vector<std::wstring>{L"call", L"ok", L"call", L"rejected", L"call", L"rejected",
                                                        L"call", L"ok"}));

    // Told not to, the rejection comes back to the caller; an unknown name is a failed lookup.
    observer.seen.clear();
    // More rejections than retries: the first attempt and one repeat are turned away, and the
    // second rejection is returned. One rejection stays unused, since "Missing" never gets as far
    // as Invoke; it is cleared further down.
    spy.rejections = 3;
    observer.retries = 1;
    EXPECT_EQ(object.Put(L"Volume", 5L), RPC_E_CALL_REJECTED);
    EXPECT_EQ(object.Call(L"Missing"), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(observer.seen, (std::vector<std::wstring>{L"call", L"ok", L"call", L"rejected", L"call", L"rejected",
                                                        L"call", L"failed"}));

    // Held back, the call never reaches the object, nor does the name's lookup.
    observer.seen.clear();
    spy.seen.clear();
    observer.holdBack = true;
    // "Stop" is not among the spy's names, so getting kCallHeldBack and not DISP_E_UNKNOWNNAME
    // shows that the lookup itself was held. A held call is announced but has no outcome, hence a
    // single entry for each.
    EXPECT_EQ(object.Call(L"Stop"), kCallHeldBack);
    EXPECT_EQ(object.Put(L"Volume", 7L), kCallHeldBack);
    EXPECT_TRUE(spy.seen.empty()) << "a held-back call reached the object";
    EXPECT_EQ(observer.seen, (std::vector<std::wstring>{L"call", L"call"}));
    observer.holdBack = false;

    // Another thread's calls are its own business.
    observer.seen.clear();
    spy.rejections = 0;
    // The observer belongs to the thread that set it. Joining at once keeps the spy's plain
    // counters to one thread at a time.
    std::thread([&] { object.Call(L"Play"); }).join();
    EXPECT_TRUE(observer.seen.empty());
  }
  // Taking the observer away returns it, and must happen while it still exists, as the thread
  // would otherwise keep a pointer to a destroyed object.
  EXPECT_EQ(ObserveThreadCalls(nullptr), &observer);
  DispatchObject object{ComPtr<IDispatch>(&spy)};
  object.Call(L"Play");
  EXPECT_TRUE(observer.seen.empty()) << "seen after it was taken away";
}

}  // namespace
