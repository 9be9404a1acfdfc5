// CFrameWnd and CWinApp: resources of LoadFrame, menu item states on WM_INITMENUPOPUP, command
// routing on to the application, accelerators, closing and the application's loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FwTestSupport.h"
#include "framework/Framework.h"
#include "res/resource.h"

namespace {

class TestApp : public fw::CWinApp {
 public:
  int about = 0;
  bool initResult = true;
  std::function<void()> onInit;

  BOOL InitInstance() override {
    if (onInit) onInit();
    return initResult;
  }

 protected:
  const fw::MessageMap* GetMessageMap() const override {
    static const fw::MessageMap map =
        fw::MapOf<TestApp>(fw::CWinApp::GetMessageMap()).Command(ID_APP_ABOUT, &TestApp::OnAbout).Build();
    return &map;
  }
  void OnAbout() { ++about; }
};

// Frames live on the heap and delete themselves; the flag outlives them.
class TestFrame : public fw::CFrameWnd {
 public:
  explicit TestFrame(bool* deleted = nullptr) : m_deleted(deleted) {}
  ~TestFrame() override {
    if (m_deleted) *m_deleted = true;
  }

  bool newFrameEnabled = true;
  bool newFrameUpdateSetsNothing = false;
  int copies = 0;
  int newFrames = 0;
  DWORD styleSeenInPreCreate = 0;

  BOOL PreCreateWindow(CREATESTRUCTW& cs) override {
    if (!fw::CFrameWnd::PreCreateWindow(cs)) return FALSE;
    styleSeenInPreCreate = static_cast<DWORD>(cs.style);
    return TRUE;
  }

 protected:
  const fw::MessageMap* GetMessageMap() const override {
    static const fw::MessageMap map = fw::MapOf<TestFrame>(fw::CFrameWnd::GetMessageMap())
                                          .Command(ID_FILE_NEW_FRAME, &TestFrame::OnNewFrame)
                                          .UpdateCommand(ID_FILE_NEW_FRAME, &TestFrame::OnUpdateNewFrame)
                                          .Command(ID_EDIT_COPY, &TestFrame::OnCopy)
                                          .Build();
    return &map;
  }
  void OnNewFrame() { ++newFrames; }
  void OnUpdateNewFrame(fw::CCmdUI* ui) {
    if (!newFrameUpdateSetsNothing) ui->Enable(newFrameEnabled);
  }
  void OnCopy() { ++copies; }

 private:
  bool* m_deleted;
};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DrainMessages();
    frame = new TestFrame(&deleted);  // owned by its window once created
    ASSERT_TRUE(frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | fw::FWS_ADDTOTITLE));
  }
  void TearDown() override {
    if (!deleted) frame->DestroyWindow();
    EXPECT_TRUE(deleted);
    DrainMessages();
  }

  // States of a popup's items after the frame has handled WM_INITMENUPOPUP for it.
  std::vector<UINT> OpenPopup(int position) {
    HMENU popup = ::GetSubMenu(frame->GetMenu(), position);
    frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(position, FALSE));
    std::vector<UINT> states;
    for (int i = 0; i < ::GetMenuItemCount(popup); ++i) {
      const UINT state = ::GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION) & (MF_GRAYED | MF_SEPARATOR);
      // Separators count as disabled on some systems: only their kind matters.
      states.push_back((state & MF_SEPARATOR) ? MF_SEPARATOR : state);
    }
    return states;
  }

  TestApp app;
  bool deleted = false;
  TestFrame* frame = nullptr;
};

TEST_F(FrameTest, LoadFrameTakesMenuTitleIconAndAcceleratorsOfTheResource) {
  EXPECT_EQ(L"Rousely", frame->GetWindowText());
  EXPECT_FALSE(frame->IsWindowVisible());
  HMENU menu = frame->GetMenu();
  ASSERT_TRUE(menu);
  wchar_t text[64];
  ::GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(L"&File", text);
  EXPECT_NE(0u, ::GetClassLongPtrW(frame->m_hWnd, GCLP_HICON));
  EXPECT_NE(0u, ::GetClassLongPtrW(frame->m_hWnd, GCLP_HICONSM));
  EXPECT_NE(nullptr, frame->m_hAccelTable);
  // PreCreateWindow sees the style LoadFrame was given, FWS_ADDTOTITLE included.
  EXPECT_EQ(static_cast<DWORD>(WS_OVERLAPPEDWINDOW | fw::FWS_ADDTOTITLE), frame->styleSeenInPreCreate);
}

TEST_F(FrameTest, MenuItemsWithoutHandlersAreGreyedWhenThePopupOpens) {
  // Edit: Undo, separator, Cut, Copy, Paste. Only Copy has a handler (the frame's).
  const std::vector<UINT> expected{MF_GRAYED, MF_SEPARATOR, MF_GRAYED, 0, MF_GRAYED};
  EXPECT_EQ(expected, OpenPopup(1));
}

TEST_F(FrameTest, UpdateHandlerDecidesAndApplicationHandlersCount) {
  struct Case {
    bool updateSetsNothing;
    bool enabled;
    UINT newFrameState;
  };
  // File: New Frame (frame's command and update handler), Exit (the application's command).
  const Case cases[] = {
      {false, false, MF_GRAYED},
      {false, true, 0},
      {true, false, 0},  // the update handler left it alone: a command handler exists
  };
  for (const Case& c : cases) {
    frame->newFrameUpdateSetsNothing = c.updateSetsNothing;
    frame->newFrameEnabled = c.enabled;
    EXPECT_EQ((std::vector<UINT>{c.newFrameState, 0}), OpenPopup(0)) << c.updateSetsNothing << c.enabled;
  }
  // Help: About is only in the application's map.
  EXPECT_EQ(std::vector<UINT>{0}, OpenPopup(2));
}

TEST_F(FrameTest, CommandsFallThroughToTheApplication) {
  frame->PostMessage(WM_COMMAND, ID_APP_ABOUT, 0);
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return app.about == 1; }, 2000));
  // The frame's own command stays with the frame.
  frame->SendMessage(WM_COMMAND, ID_FILE_NEW_FRAME, 0);
  EXPECT_EQ(1, frame->newFrames);
  EXPECT_EQ(1, app.about);
}

TEST_F(FrameTest, PostedCommandDoesNotRunWhileItsUpdateHandlerDisablesIt) {
  frame->newFrameEnabled = false;
  frame->SendMessage(WM_COMMAND, ID_FILE_NEW_FRAME, 0);
  EXPECT_EQ(0, frame->newFrames);
  frame->newFrameEnabled = true;
  frame->SendMessage(WM_COMMAND, ID_FILE_NEW_FRAME, 0);
  EXPECT_EQ(1, frame->newFrames);
}

TEST_F(FrameTest, AcceleratorsOfTheFrameTurnKeysIntoCommands) {
  // Ctrl+C through the loop's pre-translation: the key state comes from the message queue, so
  // the key goes in as real input.
  frame->ShowWindow(SW_SHOW);
  frame->SetForegroundWindow();
  frame->SetFocus();
  INPUT keys[4] = {};
  const WORD sequence[4][2] = {{VK_CONTROL, 0}, {'C', 0}, {'C', KEYEVENTF_KEYUP}, {VK_CONTROL, KEYEVENTF_KEYUP}};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = sequence[i][0];
    keys[i].ki.dwFlags = sequence[i][1];
  }
  ASSERT_EQ(4u, ::SendInput(4, keys, sizeof(INPUT)));
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return frame->copies == 1; }, 3000));
}

TEST_F(FrameTest, CloseDestroysAndDeletesTheFrameAndTheMainWindowEndsTheLoop) {
  app.m_pMainWnd = frame;
  frame->SendMessage(WM_CLOSE);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(nullptr, app.m_pMainWnd);
  EXPECT_TRUE(QuitPosted());
}

TEST(Application, ExitCommandClosesTheMainWindowAndRunReturns) {
  DrainMessages();
  TestApp app;
  bool deleted = false;
  app.onInit = [&] {
    auto* frame = new TestFrame(&deleted);
    ASSERT_TRUE(frame->LoadFrame(IDR_MAINFRAME));
    app.m_pMainWnd = frame;
    // E&xit: the application's own map asks the main window to close.
    frame->PostMessage(WM_COMMAND, ID_APP_EXIT, 0);
  };
  EXPECT_EQ(0, fw::RunApplication(nullptr));
  EXPECT_TRUE(deleted);
  EXPECT_EQ(nullptr, app.m_pMainWnd);
}

TEST(Application, FailedInitInstanceDestroysTheMainWindowAndSkipsTheLoop) {
  DrainMessages();
  TestApp app;
  bool deleted = false;
  app.initResult = false;
  app.onInit = [&] {
    auto* frame = new TestFrame(&deleted);
    ASSERT_TRUE(frame->LoadFrame(IDR_MAINFRAME));
    app.m_pMainWnd = frame;
  };
  EXPECT_EQ(0, fw::RunApplication(nullptr));
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(QuitPosted());
}

TEST(Application, OneApplicationObjectAtATime) {
  EXPECT_EQ(nullptr, fw::GetApp());
  {
    TestApp outer;
    EXPECT_EQ(&outer, fw::GetApp());
    {
      TestApp inner;
      EXPECT_EQ(&inner, fw::GetApp());
    }
    EXPECT_EQ(&outer, fw::GetApp());
  }
  EXPECT_EQ(nullptr, fw::GetApp());
}

}  // namespace
