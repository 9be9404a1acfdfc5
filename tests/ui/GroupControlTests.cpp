// The group box that carries its controls, on a real parent window with real child controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ui/GroupControl.h"

namespace {

// Children in creation order, which is their Z-order; client coordinates of the parent.
//   E  inside the frame, but made before the box
//   G  the group box, 20,20 - 220,140
//   A, B  wholly inside
//   R  inside, its right edge on the frame's right edge (bottom-right corner outside)
//   Bt inside, its bottom edge on the frame's bottom edge
//   C  wholly outside
//   D  inside again, after C
struct ChildLayout {
  const char* name;
  RECT rect;
};
constexpr RECT kGroupRect{20, 20, 220, 140};
const ChildLayout kBefore{"E", {30, 100, 80, 120}};
const std::vector<ChildLayout> kAfter{
    {"A", {30, 30, 90, 50}},      {"B", {100, 30, 160, 50}}, {"R", {170, 70, 220, 90}},
    {"Bt", {100, 110, 160, 140}}, {"C", {250, 30, 300, 50}}, {"D", {30, 70, 90, 90}},
};

std::vector<ChildLayout> AllChildren() {
  std::vector<ChildLayout> all{kBefore};
  all.insert(all.end(), kAfter.begin(), kAfter.end());
  return all;
}

class GroupControlTest : public ::testing::Test {
 protected:
  GroupControlTest() {
    m_parent.CreateEx(0, nullptr, L"group test", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 400, 300, nullptr,
                      nullptr);
    AddChild(kBefore);
    m_group.Create(L"Sc&hedule", WS_CHILD | WS_VISIBLE, kGroupRect, &m_parent, 1034);
    for (const ChildLayout& child : kAfter) AddChild(child);
    Pump();
  }
  ~GroupControlTest() override { m_parent.DestroyWindow(); }

  void AddChild(const ChildLayout& layout) {
    HWND child = ::CreateWindowExW(
        0, L"BUTTON", std::wstring(layout.name, layout.name + std::strlen(layout.name)).c_str(),
        WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, layout.rect.left, layout.rect.top, layout.rect.right - layout.rect.left,
        layout.rect.bottom - layout.rect.top, m_parent.m_hWnd, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    m_children[layout.name] = child;
    m_names[child] = layout.name;
  }

  std::vector<std::string> Visited() {
    std::vector<HWND> windows;
    const bool result = m_group.ForEachInside(
        [](HWND window, LPARAM param) {
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
          return true;
        },
        reinterpret_cast<LPARAM>(&windows));
    EXPECT_TRUE(result);
    std::vector<std::string> names;
    for (HWND window : windows) names.push_back(m_names.count(window) ? m_names[window] : "?");
    return names;
  }

  // Names of the children for which the test holds, in the order of the table.
  template <class Test>
  std::vector<std::string> ChildrenWhere(Test test) {
    std::vector<std::string> names;
    for (const ChildLayout& child : AllChildren())
      if (test(m_children[child.name])) names.push_back(child.name);
    return names;
  }

  RECT ClientRectOf(HWND window) {
    RECT rect = WindowRect(window);
    ::MapWindowPoints(nullptr, m_parent.m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

  fw::CWnd m_parent;
  CGroupControl m_group;
  std::map<std::string, HWND> m_children;
  std::map<HWND, std::string> m_names;
};

struct WalkCase {
  BOOL controlsFollow;
  BOOL includePartial;
  std::vector<std::string> visited;  // in Z-order
  friend void PrintTo(const WalkCase& c, std::ostream* out) {
    *out << "follow " << c.controlsFollow << ", partial " << c.includePartial;
  }
};

class GroupWalk : public GroupControlTest, public ::testing::WithParamInterface<WalkCase> {};

// The four combinations of the flags on one layout: which children the walk reaches.
const WalkCase kWalkCases[] = {
    // Following: stops at C, so D (inside, later) and E (inside, earlier) are left alone.
    {TRUE, FALSE, {"A", "B"}},
    {TRUE, TRUE, {"A", "B", "R", "Bt"}},
    // Every child of the parent, wherever it stands; the box itself is skipped.
    {FALSE, FALSE, {"E", "A", "B", "D"}},
    {FALSE, TRUE, {"E", "A", "B", "R", "Bt", "D"}},
};

TEST_P(GroupWalk, VisitsExactlyTheInsideControls) {
  m_group.m_bControlsFollow = GetParam().controlsFollow;
  m_group.m_bIncludePartial = GetParam().includePartial;
  EXPECT_EQ(GetParam().visited, Visited());
}

TEST_P(GroupWalk, DisablingTheBoxDisablesWhatTheWalkReaches) {
  m_group.m_bControlsFollow = GetParam().controlsFollow;
  m_group.m_bIncludePartial = GetParam().includePartial;
  m_group.EnableWindow(FALSE);
  EXPECT_EQ(GetParam().visited, ChildrenWhere([](HWND w) { return !::IsWindowEnabled(w); }));
  EXPECT_FALSE(m_group.IsWindowEnabled());
  m_group.EnableWindow(TRUE);
  EXPECT_EQ(std::vector<std::string>{}, ChildrenWhere([](HWND w) { return !::IsWindowEnabled(w); }));
}

TEST_P(GroupWalk, HidingTheBoxHidesWhatTheWalkReaches) {
  m_group.m_bControlsFollow = GetParam().controlsFollow;
  m_group.m_bIncludePartial = GetParam().includePartial;
  m_group.ShowWindow(SW_HIDE);
  EXPECT_EQ(GetParam().visited, ChildrenWhere([](HWND w) { return !::IsWindowVisible(w); }));
  m_group.ShowWindow(SW_SHOW);
  EXPECT_EQ(std::vector<std::string>{}, ChildrenWhere([](HWND w) { return !::IsWindowVisible(w); }));
}

TEST_P(GroupWalk, MovingTheBoxCarriesWhatTheWalkReaches) {
  m_group.m_bControlsFollow = GetParam().controlsFollow;
  m_group.m_bIncludePartial = GetParam().includePartial;
  std::map<std::string, RECT> before;
  for (const auto& [name, window] : m_children) before[name] = ClientRectOf(window);

  ::SetWindowPos(m_group.m_hWnd, nullptr, kGroupRect.left - 5, kGroupRect.top + 3, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  EXPECT_EQ((RECT{15, 23, 215, 143}), ClientRectOf(m_group.m_hWnd));
  const std::vector<std::string>& moved = GetParam().visited;
  for (const auto& [name, window] : m_children) {
    RECT expected = before[name];
    if (std::find(moved.begin(), moved.end(), name) != moved.end()) ::OffsetRect(&expected, -5, 3);
    EXPECT_EQ(expected, ClientRectOf(window)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Flags, GroupWalk, ::testing::ValuesIn(kWalkCases));

TEST_F(GroupControlTest, FlagsStartFalse) {
  const CGroupControl fresh;
  EXPECT_FALSE(fresh.m_bControlsFollow);
  EXPECT_FALSE(fresh.m_bIncludePartial);
}

// Moves that are no moves leave everything, the box's paint state included, as it was.
struct StillCase {
  const char* what;
  int x, y, cx, cy;
  UINT flags;
};
const StillCase kStillCases[] = {
    {"size only", 0, 0, 300, 200, SWP_NOMOVE},
    {"same place", kGroupRect.left, kGroupRect.top, 0, 0, SWP_NOSIZE},
};

TEST_F(GroupControlTest, NoMoveMovesNothing) {
  for (const StillCase& c : kStillCases) {
    m_group.m_bControlsFollow = TRUE;
    std::map<std::string, RECT> before;
    for (const auto& [name, window] : m_children) before[name] = ClientRectOf(window);
    ::UpdateWindow(m_parent.m_hWnd);
    ::ValidateRect(m_group.m_hWnd, nullptr);

    ::SetWindowPos(m_group.m_hWnd, nullptr, c.x, c.y, c.cx, c.cy, c.flags | SWP_NOZORDER | SWP_NOACTIVATE);

    for (const auto& [name, window] : m_children)
      EXPECT_EQ(before[name], ClientRectOf(window)) << c.what << " " << name;
    if (c.flags & SWP_NOSIZE) {
      EXPECT_FALSE(::GetUpdateRect(m_group.m_hWnd, nullptr, FALSE)) << c.what;
    }
  }
}

TEST_F(GroupControlTest, MoveRepaintsTheBox) {
  m_group.m_bControlsFollow = TRUE;
  ::UpdateWindow(m_parent.m_hWnd);
  ::ValidateRect(m_group.m_hWnd, nullptr);
  ::SetWindowPos(m_group.m_hWnd, nullptr, 25, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(::GetUpdateRect(m_group.m_hWnd, nullptr, FALSE));
}

TEST_F(GroupControlTest, MoveKeepsEachControlsSize) {
  m_group.m_bControlsFollow = FALSE;
  ::SetWindowPos(m_group.m_hWnd, nullptr, 60, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT a = ClientRectOf(m_children["A"]);
  EXPECT_EQ((RECT{70, 20, 130, 40}), a);
}

TEST_F(GroupControlTest, ActionThatStopsEndsTheWalk) {
  int calls = 0;
  m_group.m_bControlsFollow = FALSE;
  const bool result = m_group.ForEachInside(
      [](HWND, LPARAM param) {
        ++*reinterpret_cast<int*>(param);
        return false;
      },
      reinterpret_cast<LPARAM>(&calls));
  EXPECT_FALSE(result);
  EXPECT_EQ(1, calls);
}

TEST_F(GroupControlTest, NullActionIsRefused) { EXPECT_FALSE(m_group.ForEachInside(nullptr, 0)); }

TEST_F(GroupControlTest, ControlThatIsNoGroupBoxWalksNowhere) {
  CGroupControl button;
  button.SubclassWindow(m_children["A"]);
  button.m_bIncludePartial = TRUE;
  int calls = 0;
  const bool result = button.ForEachInside(
      [](HWND, LPARAM param) {
        ++*reinterpret_cast<int*>(param);
        return true;
      },
      reinterpret_cast<LPARAM>(&calls));
  EXPECT_FALSE(result);
  EXPECT_EQ(0, calls);
  button.UnsubclassWindow();
}

TEST_F(GroupControlTest, PlacementOfSingleWindows) {
  struct Case {
    const char* name;
    BOOL inside;
    BOOL partial;
  };
  const Case cases[] = {{"A", TRUE, FALSE}, {"R", TRUE, TRUE}, {"Bt", TRUE, TRUE}, {"C", FALSE, FALSE}};
  for (const Case& c : cases) {
    BOOL partial = FALSE;
    EXPECT_EQ(c.inside, m_group.TestPlacement(m_children[c.name], partial)) << c.name;
    EXPECT_EQ(c.partial, partial) << c.name;
  }
  // A window straddling the left edge: only its bottom-right corner lies inside.
  ::MoveWindow(m_children["C"], 10, 30, 40, 20, FALSE);
  BOOL partial = FALSE;
  EXPECT_TRUE(m_group.TestPlacement(m_children["C"], partial));
  EXPECT_TRUE(partial);
  // The flag is only ever raised, never cleared.
  partial = TRUE;
  EXPECT_TRUE(m_group.TestPlacement(m_children["A"], partial));
  EXPECT_TRUE(partial);
  partial = FALSE;
  EXPECT_FALSE(m_group.TestPlacement(nullptr, partial));
  EXPECT_FALSE(partial);
}

// Whatever button type the caller names, the style that reaches the window is a group box.
TEST(GroupControlCreate, ForcesTheGroupBoxType) {
  fw::CWnd parent;
  parent.CreateEx(0, nullptr, L"group create", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr);
  const DWORD kinds[] = {BS_PUSHBUTTON, BS_AUTOCHECKBOX, BS_USERBUTTON, BS_OWNERDRAW, 0x0F};
  UINT id = 100;
  for (DWORD kind : kinds) {
    CGroupControl group;
    ASSERT_TRUE(group.Create(L"box", WS_CHILD | BS_CENTER | kind, RECT{0, 0, 50, 50}, &parent, id++));
    const auto style = static_cast<DWORD>(::GetWindowLongW(group.m_hWnd, GWL_STYLE));
    EXPECT_EQ(static_cast<DWORD>(BS_GROUPBOX), style & 0x0F) << kind;
    EXPECT_EQ(static_cast<DWORD>(BS_CENTER), style & BS_CENTER) << kind;
    group.DestroyWindow();
  }
  parent.DestroyWindow();
}

}  // namespace
