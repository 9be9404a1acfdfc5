// Both tooltip buttons on a real parent window: one tool, created on first need, fed with
// every pre-translated message.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "UiTestSupport.h"
#include "ui/ToolTipButton.h"

namespace {

// Runs the same tests over two button classes through one typed fixture. ButtonMaker hides how
// each class is created, so the fixture only has to put a button on a visible pop-up parent and
// hand it to the test. The tests then call SetTipText or PreTranslateMessage, or post a mouse
// message, and read the result back from the tooltip window itself: its tool through ReadTool, the
// messages it was fed through RelayRecorder. A recorder needs an existing tooltip, so one of those
// calls has to come before it.
template <class Button>
struct ButtonMaker;

template <>
struct ButtonMaker<CToolTipButton> {
  static bool Make(CToolTipButton& button, fw::CWnd& parent) {
    return button.Create(L"&Add", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, RECT{10, 10, 90, 40}, &parent, 1030);
  }
};

template <>
struct ButtonMaker<CToolTipBitmapButton> {
  static bool Make(CToolTipBitmapButton& button, fw::CWnd& parent) {
    button.LoadBitmaps(L"PAYPALU", L"PAYPALD", L"PAYPALF", L"PAYPALX");
    return button.Create(L"PAYPAL", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{10, 10, 90, 40}, &parent, 1035);
  }
};

// Notes every TTM_RELAYEVENT a tooltip window receives, then lets its own procedure run.
class RelayRecorder {
 public:
  explicit RelayRecorder(HWND tooltip) : m_tooltip(tooltip) {
    // Set before the procedure is swapped, because Proc uses the pointer without checking it.
    s_active = this;
    m_previous = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(tooltip, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RelayRecorder::Proc)));
  }
  ~RelayRecorder() {
    // The tooltip may have been destroyed before the recorder. If it still exists, its procedure
    // goes back first and s_active is cleared after, so no message reaches Proc with a null
    // pointer.
    if (::IsWindow(m_tooltip)) ::SetWindowLongPtrW(m_tooltip, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previous));
    s_active = nullptr;
  }
  std::vector<MSG> relayed;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    RelayRecorder* self = s_active;
    // The message is copied because lParam points to the sender's own MSG. A test that reuses one
    // MSG for three kinds would otherwise find the last kind in all three places.
    if (message == TTM_RELAYEVENT && lParam) self->relayed.push_back(*reinterpret_cast<const MSG*>(lParam));
    return ::CallWindowProcW(self->m_previous, window, message, wParam, lParam);
  }
  // A window procedure gets no object pointer, so Proc finds its recorder here. That allows one
  // live recorder at a time.
  static inline RelayRecorder* s_active = nullptr;
  HWND m_tooltip;
  WNDPROC m_previous = nullptr;
};

template <class Button>
class TipButtonTest : public ::testing::Test {
 protected:
  TipButtonTest() {
    m_parent.CreateEx(0, nullptr, L"tip test", WS_POPUP | WS_VISIBLE, 50, 50, 300, 200, nullptr, nullptr);
    m_button = std::make_unique<Button>();
    EXPECT_TRUE(ButtonMaker<Button>::Make(*m_button, m_parent));
  }
  ~TipButtonTest() override {
    // The button goes while its parent still exists; destroying the parent first would take the
    // child window away from under the button object.
    m_button.reset();
    m_parent.DestroyWindow();
  }

  RECT ClientRect() const {
    RECT rect{};
    ::GetClientRect(m_button->m_hWnd, &rect);
    return rect;
  }

  fw::CWnd m_parent;
  std::unique_ptr<Button> m_button;
};

using ButtonTypes = ::testing::Types<CToolTipButton, CToolTipBitmapButton>;
TYPED_TEST_SUITE(TipButtonTest, ButtonTypes);

TYPED_TEST(TipButtonTest, NoTooltipBeforeItIsNeeded) {
  EXPECT_EQ(nullptr, this->m_button->m_tip.m_hWnd);
  // A null text gives nothing to show, so it must not create the tooltip either.
  this->m_button->SetTipText(nullptr, TRUE);
  EXPECT_EQ(nullptr, this->m_button->m_tip.m_hWnd);
}

TYPED_TEST(TipButtonTest, SecondTextReplacesTheFirstInOneTool) {
  this->m_button->SetTipText(L"Add a new alarm", TRUE);
  ASSERT_NE(nullptr, this->m_button->m_tip.m_hWnd);
  // A child cannot own a pop-up: the system hands it to the button's top-level window.
  EXPECT_EQ(::GetAncestor(this->m_button->m_hWnd, GA_ROOT), ::GetWindow(this->m_button->m_tip.m_hWnd, GW_OWNER));
  this->m_button->SetTipText(L"Delete this alarm", TRUE);

  EXPECT_EQ(1, this->m_button->m_tip.GetToolCount());
  const ToolState tool = ReadTool(this->m_button->m_tip.m_hWnd, this->m_button->m_hWnd, 1);
  EXPECT_TRUE(tool.found);
  EXPECT_EQ(L"Delete this alarm", tool.text);
}

// The button starts at 80 by 30 and is resized to 150 by 60 between the calls. The second call
// changes the text and leaves the tool's rectangle at 80 by 30.
TYPED_TEST(TipButtonTest, ToolKeepsTheClientRectangleOfTheFirstCall) {
  const RECT first = this->ClientRect();
  this->m_button->SetTipText(L"one", TRUE);
  ::SetWindowPos(this->m_button->m_hWnd, nullptr, 0, 0, 150, 60, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_NE(first, this->ClientRect());
  this->m_button->SetTipText(L"two", TRUE);

  const ToolState tool = ReadTool(this->m_button->m_tip.m_hWnd, this->m_button->m_hWnd, 1);
  EXPECT_EQ(first, tool.rect);
  EXPECT_EQ(L"two", tool.text);
}

TYPED_TEST(TipButtonTest, PreTranslateMakesTheTooltipAndRelays) {
  MSG message{};
  message.hwnd = this->m_button->m_hWnd;
  message.message = WM_MOUSEMOVE;
  message.lParam = MAKELPARAM(5, 6);
  // FALSE means the message was not consumed, so the button still gets it after the tooltip has
  // seen it.
  EXPECT_FALSE(this->m_button->PreTranslateMessage(&message));
  ASSERT_NE(nullptr, this->m_button->m_tip.m_hWnd);
  // Made for relaying only: no text was ever given, so there is no tool and no tip to show.
  EXPECT_EQ(0, this->m_button->m_tip.GetToolCount());

  // Attached after the mouse move that made the tooltip, so that move is not recorded and exactly
  // three messages are expected below.
  RelayRecorder recorder(this->m_button->m_tip.m_hWnd);
  const UINT kinds[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN};
  for (UINT kind : kinds) {
    message.message = kind;
    this->m_button->PreTranslateMessage(&message);
  }
  ASSERT_EQ(3u, recorder.relayed.size());
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(kinds[i], recorder.relayed[i].message);
    EXPECT_EQ(this->m_button->m_hWnd, recorder.relayed[i].hwnd);
  }
}

// The message loop offers the button's messages to it, so the tooltip sees the mouse.
TYPED_TEST(TipButtonTest, MessageLoopFeedsTheTooltip) {
  this->m_button->SetTipText(L"tip", TRUE);
  RelayRecorder recorder(this->m_button->m_tip.m_hWnd);
  ::PostMessageW(this->m_button->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 4));
  Pump();
  bool sawMove = false;
  // Looks for the posted position instead of counting, since other messages may be relayed during
  // the pumping.
  for (const MSG& m : recorder.relayed) sawMove |= m.message == WM_MOUSEMOVE && m.lParam == MAKELPARAM(3, 4);
  EXPECT_TRUE(sawMove);
}

TYPED_TEST(TipButtonTest, TooltipGoesWithTheButton) {
  this->m_button->SetTipText(L"tip", TRUE);
  // The handle is kept apart because the object holding it is gone after the reset.
  const HWND tooltip = this->m_button->m_tip.m_hWnd;
  ASSERT_TRUE(::IsWindow(tooltip));
  this->m_button.reset();
  EXPECT_FALSE(::IsWindow(tooltip));
}

}  // namespace
