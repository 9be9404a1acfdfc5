// Message maps on real windows: derived before base, every kind of entry with its typed
// handler, and the dispatch boundary that stops exceptions.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "FwTestSupport.h"
#include "framework/Framework.h"

namespace {

// Drives real windows, and one command target without a window, through their message maps and
// checks which handler runs and with what result. DerivedWnd's map is built on BaseWnd's, and most
// handlers append a line to the shared calls vector, which the tests compare with the full list
// they expect. The fixture empties the thread's queue and then makes a DerivedWnd for each test.
// g_registeredMessage outlives single tests, and the derived map holds its address rather than its
// value.
constexpr UINT WM_BOTH = WM_APP + 1;       // in the base map and the derived map
constexpr UINT WM_BASE_ONLY = WM_APP + 2;  // only in the base map
constexpr UINT WM_VOID = WM_APP + 3;       // void () handler
constexpr UINT WM_THROWS = WM_APP + 4;
// Stays out of both maps on purpose, so that sending it shows what happens to a message without an
// entry.
constexpr UINT WM_NOBODY = WM_APP + 5;
constexpr UINT WM_PARAMS_VOID = WM_APP + 6;  // void (WPARAM, LPARAM)
constexpr UINT kCommand = 40001;
constexpr UINT kOtherCommand = 40002;
// Listed twice in the derived map, under BN_CLICKED and under NM_CLICK, and given to a button in
// one test and to a static control in another.
constexpr UINT kButtonId = 500;
constexpr UINT kSecondButtonId = 501;

// Windows hands out the number at run time, so no constant can stand in the map.
// HandlerShapesAnswerAsDeclared sets it and leaves it set.
UINT g_registeredMessage = 0;  // filled after the map is built: read at dispatch time

// The lower half of the map chain. Its handlers return other numbers than the derived ones, so the
// result of a SendMessage tells which class answered.
class BaseWnd : public fw::CWnd {
 public:
  // Grows in the order in which handlers run. Comparing it whole also catches a handler that ran
  // twice or should not have run.
  std::vector<std::string> calls;

  BOOL Make() { return CreateEx(0, nullptr, L"map test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr); }

 protected:
  // The map is a local static, built on the first call and shared by all objects of the class, so
  // it must hold nothing that belongs to one object.
  const fw::MessageMap* GetMessageMap() const override {
    static const fw::MessageMap map = fw::MapOf<BaseWnd>(fw::CWnd::GetMessageMap())
                                          .Message(WM_BOTH, &BaseWnd::OnBothBase)
                                          .Message(WM_BASE_ONLY, &BaseWnd::OnBaseOnly)
                                          .Command(kOtherCommand, &BaseWnd::OnBaseCommand)
                                          .Build();
    return &map;
  }

  LRESULT OnBothBase(WPARAM, LPARAM) {
    calls.push_back("base both");
    return 1;
  }
  // Writes both parameters into the text: 3 and 4 give "base only 3,4", which shows that they
  // arrive unchanged and in order.
  LRESULT OnBaseOnly(WPARAM wParam, LPARAM lParam) {
    calls.push_back("base only " + std::to_string(wParam) + "," + std::to_string(lParam));
    return 10;
  }
  void OnBaseCommand() { calls.push_back("base command"); }
};

// Has one entry for each shape of handler, from plain void to one that throws. Handlers that are
// told more than the bare event store it in ids or lastHeader.
class DerivedWnd : public BaseWnd {
 public:
  std::vector<UINT> ids;
  // Points at the sender's own NMHDR, a local of the test, so it is good only while that local
  // lives.
  NMHDR* lastHeader = nullptr;

 protected:
  // Starts from BaseWnd's map, not CWnd's: otherwise WM_BASE_ONLY and kOtherCommand would no
  // longer be reached.
  const fw::MessageMap* GetMessageMap() const override {
    static const fw::MessageMap map = fw::MapOf<DerivedWnd>(BaseWnd::GetMessageMap())
                                          .Message(WM_BOTH, &DerivedWnd::OnBothDerived)
                                          .Message(WM_VOID, &DerivedWnd::OnVoid)
                                          .Message(WM_PARAMS_VOID, &DerivedWnd::OnParamsVoid)
                                          .Message(WM_THROWS, &DerivedWnd::OnThrows)
                                          .Registered(&g_registeredMessage, &DerivedWnd::OnRegistered)
                                          .Command(kCommand, &DerivedWnd::OnCommandItem)
                                          .Control(BN_CLICKED, kButtonId, &DerivedWnd::OnButton)
                                          .ControlId(BN_CLICKED, kSecondButtonId, &DerivedWnd::OnButtonId)
                                          .ControlRange(EN_CHANGE, 600, 610, &DerivedWnd::OnRange)
                                          .Notify(NM_CLICK, kButtonId, &DerivedWnd::OnNotifyClick)
                                          .Notify(TTN_NEEDTEXTW, 0, &DerivedWnd::OnTipText)
                                          .Build();
    return &map;
  }

  LRESULT OnBothDerived(WPARAM, LPARAM) {
    calls.push_back("derived both");
    return 2;
  }
  void OnVoid() { calls.push_back("void"); }
  void OnParamsVoid(WPARAM wParam, LPARAM lParam) {
    calls.push_back("params " + std::to_string(wParam) + "," + std::to_string(lParam));
  }
  LRESULT OnThrows(WPARAM, LPARAM) { throw std::runtime_error("handler failed"); }
  // Answers wParam + 1, so 41 must come back as 42, a value the default procedure would not give.
  LRESULT OnRegistered(WPARAM wParam, LPARAM) {
    calls.push_back("registered");
    return static_cast<LRESULT>(wParam) + 1;
  }
  void OnCommandItem() { calls.push_back("command"); }
  void OnButton() { calls.push_back("button"); }
  void OnButtonId(UINT id) {
    calls.push_back("button id");
    ids.push_back(id);
  }
  void OnRange(UINT id) {
    calls.push_back("range");
    ids.push_back(id);
  }
  // A notification's answer travels through the result pointer: the 77 written here is what
  // SendMessage returns for WM_NOTIFY.
  void OnNotifyClick(NMHDR* header, LRESULT* result) {
    calls.push_back("notify");
    lastHeader = header;
    *result = 77;
  }
  void OnTipText(NMHDR*, LRESULT* result) {
    calls.push_back("tip");
    *result = 5;
  }
};

class MessageMapTest : public ::testing::Test {
 protected:
  // A message or WM_QUIT left by an earlier test could disturb the pump loops, so the queue is
  // emptied first. If the window cannot be made, the fatal failure keeps the test body from
  // running.
  void SetUp() override {
    DrainMessages();
    ASSERT_TRUE(wnd.Make());
  }
  DerivedWnd wnd;
};

TEST_F(MessageMapTest, DerivedEntryWinsAndBaseEntriesAreReached) {
  EXPECT_EQ(2, wnd.SendMessage(WM_BOTH));
  EXPECT_EQ(10, wnd.SendMessage(WM_BASE_ONLY, 3, 4));
  EXPECT_EQ((std::vector<std::string>{"derived both", "base only 3,4"}), wnd.calls);
}

TEST_F(MessageMapTest, UnmappedMessageGoesToTheDefaultProcedure) {
  // WM_GETTEXT reaches DefWindowProc, which answers with the caption.
  wchar_t text[32] = {};
  // The answer is the number of characters copied without the closing null, 8 for "map test"; 32
  // is the buffer's size in characters.
  EXPECT_EQ(8, wnd.SendMessage(WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text)));
  EXPECT_STREQ(L"map test", text);
  EXPECT_EQ(0, wnd.SendMessage(WM_NOBODY));
  EXPECT_TRUE(wnd.calls.empty());
}

TEST_F(MessageMapTest, HandlerShapesAnswerAsDeclared) {
  struct Case {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
    const char* call;
  };
  // Must run before the table below, which copies the number. The map needs no such order, as it
  // looks at the variable.
  g_registeredMessage = ::RegisterWindowMessageW(L"Rousely.FrameworkTest.Registered");
  ASSERT_NE(0u, g_registeredMessage);
  const Case cases[] = {
      {WM_VOID, 9, 9, 0, "void"},
      {WM_PARAMS_VOID, 5, 6, 0, "params 5,6"},
      {g_registeredMessage, 41, 0, 42, "registered"},
  };
  for (const Case& c : cases) {
    // Each case is compared with a list of exactly one call, so the calls of the case before must
    // go.
    wnd.calls.clear();
    EXPECT_EQ(c.result, wnd.SendMessage(c.message, c.wParam, c.lParam)) << c.call;
    EXPECT_EQ(std::vector<std::string>{c.call}, wnd.calls);
  }
}

// WM_NULL is number 0 itself. If an unset entry matched it, OnRegistered would run and answer 0 +
// 1 = 1.
TEST_F(MessageMapTest, RegisteredEntryMatchesNothingWhileItsNumberIsZero) {
  const UINT saved = g_registeredMessage;
  g_registeredMessage = 0;
  EXPECT_EQ(0, wnd.SendMessage(WM_NULL));
  // Put back by hand because other tests share the variable; the check above is an EXPECT, so a
  // failure there still gets here.
  g_registeredMessage = saved;
  EXPECT_TRUE(wnd.calls.empty());
}

TEST_F(MessageMapTest, CommandsFromMenusAndPostsReachTheirHandlers) {
  // The high word tells the source, 0 for a menu and 1 for an accelerator, and a null lParam says
  // that no control sent it. Both must reach the same handler.
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(kCommand, 0), 0);  // menu
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(kCommand, 1), 0);  // accelerator
  wnd.PostMessage(WM_COMMAND, kOtherCommand, 0);            // posted, base map
  // The posted command runs only once the queue is pumped, so it comes third, after the two sent
  // ones.
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return wnd.calls.size() == 3; }, 2000));
  EXPECT_EQ((std::vector<std::string>{"command", "command", "base command"}), wnd.calls);
}

TEST_F(MessageMapTest, ControlNotificationsCarryCodeAndId) {
  // Real buttons: a click sends BN_CLICKED to the parent.
  HWND first = ::CreateWindowExW(0, L"BUTTON", L"a", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, wnd,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kButtonId)), nullptr, nullptr);
  HWND second = ::CreateWindowExW(0, L"BUTTON", L"b", WS_CHILD | WS_VISIBLE, 50, 0, 40, 20, wnd,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kSecondButtonId)), nullptr, nullptr);
  ASSERT_TRUE(first && second);
  ::SendMessageW(first, BM_CLICK, 0, 0);
  ::SendMessageW(second, BM_CLICK, 0, 0);
  // A code the map does not list for that control does nothing.
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(kButtonId, BN_SETFOCUS), reinterpret_cast<LPARAM>(first));
  // 605 lies within the range 600 to 610, while 611 on the next line is just past its end, so
  // "range" is expected once. The id comes from wParam; the button's handle only fills lParam.
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(605, EN_CHANGE), reinterpret_cast<LPARAM>(first));
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(611, EN_CHANGE), reinterpret_cast<LPARAM>(first));
  EXPECT_EQ((std::vector<std::string>{"button", "button id", "range"}), wnd.calls);
  // OnButton takes no id, so only the second button (501) and the range entry (605) leave one.
  EXPECT_EQ((std::vector<UINT>{kSecondButtonId, 605}), wnd.ids);
}

TEST_F(MessageMapTest, NotifyMatchesCodeAndTheSenderId) {
  HWND child = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, wnd,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kButtonId)), nullptr, nullptr);
  ASSERT_TRUE(child);
  NMHDR header{child, kButtonId, static_cast<UINT>(NM_CLICK)};
  EXPECT_EQ(77, wnd.SendMessage(WM_NOTIFY, kButtonId, reinterpret_cast<LPARAM>(&header)));
  EXPECT_EQ(&header, wnd.lastHeader);

  // A tooltip is a popup: its own id is 0 whatever idFrom says.
  HWND tip = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, wnd, nullptr, nullptr, nullptr);
  ASSERT_TRUE(tip);
  // idFrom holds a window handle here, as it does for a tooltip whose tool is identified by its
  // window, so it cannot serve as a control id.
  NMHDR tipHeader{tip, reinterpret_cast<UINT_PTR>(child), static_cast<UINT>(TTN_NEEDTEXTW)};
  EXPECT_EQ(5, wnd.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tipHeader)));

  // Same code from another id: nobody.
  NMHDR other{tip, 0, static_cast<UINT>(NM_CLICK)};
  // NM_CLICK is listed only for id 500 and this sender's id is 0, so the code alone must not be
  // enough to match.
  EXPECT_EQ(0, wnd.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&other)));
  EXPECT_EQ((std::vector<std::string>{"notify", "tip"}), wnd.calls);
  ::DestroyWindow(tip);
}

TEST_F(MessageMapTest, ExceptionStopsAtTheDispatchBoundary) {
  // Must stand before the first throwing message; its destructor puts the previous reporter back.
  CapturedExceptions captured;
  EXPECT_EQ(0, wnd.SendMessage(WM_THROWS));
  ASSERT_EQ(1u, captured.entries.size());
  EXPECT_EQ(WM_THROWS, captured.entries[0].message);
  EXPECT_EQ(wnd.m_hWnd, captured.entries[0].window);
  EXPECT_EQ("handler failed", captured.entries[0].what);
  // The window goes on working.
  EXPECT_EQ(2, wnd.SendMessage(WM_BOTH));
  // Posted, through the loop: the same.
  wnd.PostMessage(WM_THROWS);
  // Queued behind the throwing message, so its call proves that the loop went on. "derived both"
  // is already in the list, hence the wait for two.
  wnd.PostMessage(WM_VOID);
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return wnd.calls.size() == 2; }, 2000));
  EXPECT_EQ(2u, captured.entries.size());
}

TEST(MessageMapUpdate, UpdateAndQueryRouteThroughOnCmdMsgWithoutRunningCommands) {
  // OnItem serves three entries, so commands counts all runs together and must stay 0 while
  // handlers are only queried.
  struct Target : fw::CCmdTarget {
    int commands = 0;
    int updates = 0;
    void OnItem() { ++commands; }
    void OnUpdateItem(fw::CCmdUI* ui) {
      ++updates;
      ui->Enable(false);
    }
    const fw::MessageMap* GetMessageMap() const override {
      static const fw::MessageMap map = fw::MapOf<Target>(fw::CCmdTarget::GetMessageMap())
                                            .Command(1, &Target::OnItem)
                                            .UpdateCommand(1, &Target::OnUpdateItem)
                                            .Control(BN_CLICKED, 2, &Target::OnItem)
                                            .Control(EN_CHANGE, 3, &Target::OnItem)
                                            .Build();
      return &map;
    }
  } target;

  struct Case {
    UINT id;
    int code;
    bool handled;
  };
  // A query asks whether a command handler exists. Id 3 is listed under EN_CHANGE only, so neither
  // the query nor EN_UPDATE finds anything, and id 4 is in no entry.
  const Case cases[] = {
      {1, fw::CN_QUERY_HANDLER, true},  {2, fw::CN_QUERY_HANDLER, true},  // a button's click is a command
      {3, fw::CN_QUERY_HANDLER, false},                                   // EN_CHANGE is not
      {4, fw::CN_QUERY_HANDLER, false}, {4, fw::CN_COMMAND, false},      {3, EN_UPDATE, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.handled, target.OnCmdMsg(c.id, c.code, nullptr)) << c.id << " " << c.code;
  EXPECT_EQ(0, target.commands);

  fw::CCmdUI ui;
  ui.m_nID = 1;
  EXPECT_TRUE(target.OnCmdMsg(1, fw::CN_UPDATE_COMMAND_UI, &ui));
  EXPECT_TRUE(ui.m_enableChanged);
  EXPECT_FALSE(ui.m_enabled);
  // Id 2 has a click handler but no update handler, so the call reports false and updates stays at
  // 1.
  EXPECT_FALSE(target.OnCmdMsg(2, fw::CN_UPDATE_COMMAND_UI, &ui));
  EXPECT_EQ(1, target.updates);

  EXPECT_TRUE(target.OnCmdMsg(1, fw::CN_COMMAND, nullptr));
  EXPECT_TRUE(target.OnCmdMsg(3, EN_CHANGE, nullptr));
  EXPECT_EQ(2, target.commands);
}

}  // namespace
