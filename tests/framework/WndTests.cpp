// CWnd: binding at creation, subclassing, unbinding, the object's end, the pre-translation chain
// and the test pump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FwTestSupport.h"
#include "framework/Framework.h"

namespace {

// Records the messages its map sees, from the very first ones of creation on.
class RecordingWnd : public fw::CWnd {
 public:
  std::vector<UINT> seen;
  // Claims WM_KEYDOWN only. WM_KEYUP still returns FALSE and travels on, which the walk test
  // relies on for its first message.
  bool consumeKeys = false;
  int preTranslated = 0;
  int postNcDestroy = 0;

  BOOL PreTranslateMessage(MSG* msg) override {
    // Counted before the decision, so a consumed message counts as well.
    ++preTranslated;
    return consumeKeys && msg->message == WM_KEYDOWN;
  }
  // Only counts and does not delete: these objects live on the stack of the tests.
  void PostNcDestroy() override { ++postNcDestroy; }

 protected:
  const fw::MessageMap* GetMessageMap() const override {
    // Built on the first call and shared by every RecordingWnd. As a static it outlives the call,
    // so its address can be handed out. The base map goes in as the one to chain to.
    static const fw::MessageMap map = fw::MapOf<RecordingWnd>(fw::CWnd::GetMessageMap())
                                          .Message(WM_NCCREATE, &RecordingWnd::OnNcCreate)
                                          .Message(WM_CREATE, &RecordingWnd::OnCreate)
                                          .Message(WM_SETTEXT, &RecordingWnd::OnSetText)
                                          .Message(WM_APP + 9, &RecordingWnd::OnPosted)
                                          .Build();
    return &map;
  }
  LRESULT OnNcCreate(WPARAM, LPARAM) {
    seen.push_back(WM_NCCREATE);
    return Default();  // DefWindowProc must see it, or the window gets no caption
  }
  LRESULT OnCreate(WPARAM, LPARAM) {
    seen.push_back(WM_CREATE);
    // Zero lets the creation go on; -1 would make Windows destroy the window and fail the create
    // call.
    return 0;
  }
  void OnPosted() { seen.push_back(WM_APP + 9); }
  LRESULT OnSetText(WPARAM, LPARAM) {
    seen.push_back(WM_SETTEXT);
    // Passes the text on to the procedure behind the object, which is the one that stores it.
    // Without this the message would be logged but GetWindowText would not find the new text.
    return Default();
  }
};

TEST(Wnd, CreateExBindsBeforeCreationMessagesAndUnbindsAtTheEnd) {
  RecordingWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"caption", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
  // Fatal on purpose, since the next two checks index the vector.
  ASSERT_GE(wnd.seen.size(), 2u);
  // WM_NCCREATE is sent from inside the create call, so finding it in the log proves that the
  // object was bound before CreateEx returned.
  EXPECT_EQ(static_cast<UINT>(WM_NCCREATE), wnd.seen[0]);
  EXPECT_EQ(static_cast<UINT>(WM_CREATE), wnd.seen[1]);
  EXPECT_EQ(L"caption", wnd.GetWindowText());
  EXPECT_EQ(&wnd, fw::CWnd::FromHandle(wnd.m_hWnd));
  EXPECT_FALSE(wnd.IsWindowVisible());

  // Copied first, because DestroyWindow clears m_hWnd and the last two checks still need the
  // handle.
  HWND window = wnd.m_hWnd;
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_EQ(nullptr, wnd.m_hWnd);
  EXPECT_EQ(1, wnd.postNcDestroy);
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_EQ(nullptr, fw::CWnd::FromHandle(window));
}

TEST(Wnd, CreateExWithASystemClassSubclassesTheControl) {
  RecordingWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
  RecordingWnd edit;
  // For a WS_CHILD window the menu argument carries the control ID, so the 7 given here is what
  // GetDlgCtrlID returns at the end.
  ASSERT_TRUE(edit.CreateEx(0, L"EDIT", L"x", WS_CHILD, 0, 0, 50, 20, parent.m_hWnd,
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(7))));
  EXPECT_EQ(&edit, fw::CWnd::FromHandle(edit.m_hWnd));
  // The log is expected to hold this one message alone, so unlike the window above, a control of a
  // system class does not bring its creation messages to the map.
  edit.SetWindowText(L"typed");
  // The map saw it, and the edit's own procedure (reached through Default) kept the text.
  EXPECT_EQ(std::vector<UINT>{WM_SETTEXT}, edit.seen);
  EXPECT_EQ(L"typed", edit.GetWindowText());
  EXPECT_EQ(7, edit.GetDlgCtrlID());
}

TEST(Wnd, SubclassAndUnsubclassRestoreTheWindowProcedure) {
  HWND button = ::CreateWindowExW(0, L"BUTTON", L"b", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(button);
  // Read before subclassing, as the value that must differ while the object is bound and be back
  // after UnsubclassWindow.
  const LONG_PTR original = ::GetWindowLongPtrW(button, GWLP_WNDPROC);
  {
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.SubclassWindow(button));
    EXPECT_NE(original, ::GetWindowLongPtrW(button, GWLP_WNDPROC));
    // A window is bound to one object only.
    RecordingWnd second;
    // The refused object stays unbound, so its destructor has no claim on the button, which must
    // survive this block.
    EXPECT_FALSE(second.SubclassWindow(button));

    ::SetWindowTextW(button, L"seen");
    EXPECT_EQ(std::vector<UINT>{WM_SETTEXT}, wnd.seen);
    // Hands the handle back and clears m_hWnd, which passes the button back to the caller: it has
    // to be destroyed by hand at the end.
    EXPECT_EQ(button, wnd.UnsubclassWindow());
    EXPECT_EQ(nullptr, wnd.m_hWnd);
    EXPECT_EQ(original, ::GetWindowLongPtrW(button, GWLP_WNDPROC));
    ::SetWindowTextW(button, L"unseen");
    // Still the one entry from before: the second text change went straight to the button's own
    // procedure.
    EXPECT_EQ(1u, wnd.seen.size());
  }
  // The object went without its window: the button lives on.
  EXPECT_TRUE(::IsWindow(button));
  ::DestroyWindow(button);
}

TEST(Wnd, DestructorDestroysTheWindowWithoutCallingBackIntoTheObject) {
  // Both handles are kept outside the block so they can be tested after the objects are gone.
  HWND window = nullptr;
  HWND subclassed = ::CreateWindowExW(0, L"BUTTON", L"b", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  {
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    window = wnd.m_hWnd;
    RecordingWnd control;
    // Left bound on purpose. A subclassed window goes down with its object just like a created
    // one, unless UnsubclassWindow is called first as in the test above.
    ASSERT_TRUE(control.SubclassWindow(subclassed));
  }
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_FALSE(::IsWindow(subclassed));
}

TEST(Wnd, SubclassDlgItemFindsTheChildById) {
  RecordingWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
  HWND child = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, parent.m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(33)), nullptr, nullptr);
  fw::CWnd attached;
  // No child has the ID 34. The failed call must leave the object unbound, or the next call could
  // not bind it to child 33.
  EXPECT_FALSE(attached.SubclassDlgItem(34, &parent));
  EXPECT_TRUE(attached.SubclassDlgItem(33, &parent));
  EXPECT_EQ(child, attached.m_hWnd);
}

TEST(Wnd, PreTranslationWalksFromTheWindowUpToItsTopLevelWindow) {
  RecordingWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
  RecordingWnd middle;
  ASSERT_TRUE(middle.CreateEx(0, nullptr, L"", WS_CHILD, 0, 0, 50, 50, top.m_hWnd, nullptr));
  // The innermost window has no object of its own: the walk goes on past it.
  HWND inner = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, middle.m_hWnd, nullptr, nullptr, nullptr);

  // Filled in by hand and given straight to PreTranslate, so no queue or dispatch takes part and
  // the counters show the walk alone.
  MSG msg{inner, WM_KEYUP, 'A', 0, 0, {}};
  EXPECT_FALSE(fw::PreTranslate(msg));
  EXPECT_EQ(1, middle.preTranslated);
  EXPECT_EQ(1, top.preTranslated);

  // Now middle claims the key: its own count goes from 1 to 2, while top stays at 1 because the
  // walk stops there.
  middle.consumeKeys = true;
  msg.message = WM_KEYDOWN;
  EXPECT_TRUE(fw::PreTranslate(msg));
  EXPECT_EQ(2, middle.preTranslated);
  EXPECT_EQ(1, top.preTranslated);  // consumed below it

  // An owned popup is no child: its owner is not asked.
  RecordingWnd popup;
  // With WS_POPUP the parent argument makes top the owner of the window, not its parent.
  ASSERT_TRUE(popup.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, top.m_hWnd, nullptr));
  MSG popupMsg{popup.m_hWnd, WM_KEYUP, 'A', 0, 0, {}};
  fw::PreTranslate(popupMsg);
  EXPECT_EQ(1, popup.preTranslated);
  EXPECT_EQ(1, top.preTranslated);
}

TEST(Wnd, MainWindowIsAskedForMessagesOfOtherTopLevelWindows) {
  fw::CWinApp app;
  RecordingWnd main;
  ASSERT_TRUE(main.CreateEx(0, nullptr, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
  // PreTranslate takes no application argument, so it has to find the main window through this
  // object.
  app.m_pMainWnd = &main;
  RecordingWnd other;
  ASSERT_TRUE(other.CreateEx(0, nullptr, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));

  // The walk from other ends at other itself, and main is asked after it. That gives main its
  // first count; its own message below gives the second.
  MSG toOther{other.m_hWnd, WM_KEYUP, 'A', 0, 0, {}};
  fw::PreTranslate(toOther);
  MSG toMain{main.m_hWnd, WM_KEYUP, 'A', 0, 0, {}};
  fw::PreTranslate(toMain);
  EXPECT_EQ(1, other.preTranslated);
  EXPECT_EQ(2, main.preTranslated);  // once for the other window, once for its own (not twice)
  // Cleared while main still exists. The end of a window the application names as its main one
  // posts a quit, as the next test shows, and that would stay in the thread's queue for later
  // tests.
  app.m_pMainWnd = nullptr;
}

TEST(Wnd, DestroyingTheMainWindowPostsQuitAndForgetsIt) {
  // The tests share one thread queue, and a quit left there by an earlier one would be taken for
  // the quit expected here.
  DrainMessages();
  fw::CWinApp app;
  RecordingWnd main;
  ASSERT_TRUE(main.CreateEx(0, nullptr, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
  app.m_pMainWnd = &main;
  main.DestroyWindow();
  EXPECT_EQ(nullptr, app.m_pMainWnd);
  // Starts at a value other than the expected 0, so the check holds only if QuitPosted fills it
  // in.
  int code = -1;
  // This also has to take the quit out of the queue, or the last check of the test would find it
  // again.
  EXPECT_TRUE(QuitPosted(&code));
  EXPECT_EQ(0, code);

  // Any other window: no quit.
  RecordingWnd other;
  ASSERT_TRUE(other.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  other.DestroyWindow();
  EXPECT_FALSE(QuitPosted());
}

TEST(Wnd, PumpMessagesUntilDispatchesAndTimesOut) {
  DrainMessages();
  RecordingWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  // Creation has already logged WM_NCCREATE and WM_CREATE; with those left in, the condition below
  // would be true before anything was pumped.
  wnd.seen.clear();
  // Posted, not sent, so it waits in the queue and reaches OnPosted only when the pump dispatches
  // it.
  wnd.PostMessage(WM_APP + 9);
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return !wnd.seen.empty(); }, 2000));
  EXPECT_EQ(std::vector<UINT>{WM_APP + 9}, wnd.seen);
  EXPECT_GE(wnd.preTranslated, 1);  // the pump pre-translates too

  const ULONGLONG before = ::GetTickCount64();
  EXPECT_FALSE(fw::PumpMessagesUntil([] { return false; }, 100));
  // Less than the 100 ms asked for, because GetTickCount64 advances in steps of some 10 to 16 ms
  // and may show a little less than the time that passed.
  EXPECT_GE(::GetTickCount64() - before, 90u);

  // A quit ends the pump and stays for the outer loop.
  ::PostQuitMessage(3);
  // False, as for a timeout, so a caller cannot tell the two apart by the result alone.
  EXPECT_FALSE(fw::PumpMessagesUntil([] { return false; }, 2000));
  int code = 0;
  EXPECT_TRUE(QuitPosted(&code));
  EXPECT_EQ(3, code);
}

// A window that deletes itself while handling a message of its own.
class SelfDeletingWnd : public fw::CWnd {
 public:
  // The flag belongs to the test and must outlive the object, since the destructor writes through
  // the pointer.
  explicit SelfDeletingWnd(bool* deleted) : m_deleted(deleted) {}
  ~SelfDeletingWnd() override { *m_deleted = true; }
  // Requires an object made with new, and nothing may touch a member once this has returned.
  void PostNcDestroy() override { delete this; }

 protected:
  const fw::MessageMap* GetMessageMap() const override {
    static const fw::MessageMap map =
        fw::MapOf<SelfDeletingWnd>(fw::CWnd::GetMessageMap()).Message(WM_CLOSE, &SelfDeletingWnd::OnClose).Build();
    return &map;
  }
  // DestroyWindow sends WM_NCDESTROY before it returns, so the object is already deleted when
  // control comes back here. Nothing that uses a member may follow this call.
  void OnClose() { DestroyWindow(); }

 private:
  bool* m_deleted;
};

TEST(Wnd, HandlerThatDestroysItsOwnWindowLeavesNothingBehind) {
  bool deleted = false;
  auto* wnd = new SelfDeletingWnd(&deleted);  // owned by its window from here on
  ASSERT_TRUE(wnd->CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  // Copied now, because wnd dangles once WM_CLOSE has been handled.
  HWND window = wnd->m_hWnd;
  ::SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(::IsWindow(window));
}

}  // namespace
