// The tray status on its own: what it shows through a recording icon, from status texts, status
// icons and the problems each check found.
#include <gtest/gtest.h>

#include "app/StatusText.h"
#include "app/TrayStatus.h"

namespace {

using P = PreflightProblem;

class RecordingIcon final : public TrayIcon {
 public:
  void SetTip(const std::wstring& text) override { tips.push_back(text); }
  void SetIcon(unsigned resourceId) override { icons.push_back(resourceId); }
  bool ShowBalloon(const std::wstring& text, Balloon kind) override {
    balloons.push_back({text, kind});
    return shellTakesBalloons;
  }
  struct Shown {
    std::wstring text;
    Balloon kind;
    bool operator==(const Shown&) const = default;
  };
  std::vector<std::wstring> tips;
  std::vector<unsigned> icons;
  std::vector<Shown> balloons;
  bool shellTakesBalloons = true;
};

constexpr wchar_t kStatus[] = L"Rousely\nNext alarm set for 7:00";
constexpr wchar_t kMuted[] = L"Sound output is muted: the alarm will be silent";

ProblemsFound Found(std::vector<PreflightProblem> problems) {
  ProblemsFound found;
  found.problems = std::move(problems);
  return found;
}

class TrayStatusTest : public testing::Test {
 protected:
  RecordingIcon m_icon;
  TrayStatus m_status{m_icon};
};

TEST_F(TrayStatusTest, WithoutProblemsTheStatusAndTheIconShowAsTheAlarmClockSays) {
  m_status.ShowStatus(kStatus);
  m_status.ShowIcon(kGreenIcon);
  m_status.ShowIcon(kRedIcon);
  EXPECT_EQ(std::vector<std::wstring>{kStatus}, m_icon.tips);
  EXPECT_EQ((std::vector<unsigned>{kGreenIcon, kRedIcon}), m_icon.icons);
  EXPECT_TRUE(m_icon.balloons.empty());
}

TEST_F(TrayStatusTest, AProblemIsNamedInTheTipWarnedOfByTheIconAndBalloonedOnceOnly) {
  const auto fresh = m_status.Found(Found({P::kOutputMuted}));
  EXPECT_EQ(std::vector<PreflightProblem>{P::kOutputMuted}, fresh);
  m_status.ShowStatus(kStatus);
  m_status.ShowIcon(kGreenIcon);
  m_status.TellNewProblems(fresh);
  EXPECT_EQ(std::wstring(kStatus) + L"\n" + kMuted, m_icon.tips.back());
  EXPECT_EQ(kWarningIcon, m_icon.icons.back());
  m_status.ShowIcon(kRedIcon);
  EXPECT_EQ(kRedIcon, m_icon.icons.back()) << "no alarm at all matters more than a problem";
  ASSERT_EQ(1u, m_icon.balloons.size());
  EXPECT_EQ((RecordingIcon::Shown{kMuted, TrayIcon::Balloon::kWarning}), m_icon.balloons[0]);
  // Found again by the next check: nothing new to tell.
  EXPECT_TRUE(m_status.Found(Found({P::kOutputMuted})).empty());
  // Mended: the tip and the icon forget it; come back, it gets its balloon again.
  EXPECT_TRUE(m_status.Found(Found({})).empty());
  m_status.ShowStatus(kStatus);
  m_status.ShowIcon(kGreenIcon);
  EXPECT_EQ(kStatus, m_icon.tips.back());
  EXPECT_EQ(kGreenIcon, m_icon.icons.back());
  m_status.TellNewProblems(m_status.Found(Found({P::kPlayerMissing, P::kOutputMuted})));
  ASSERT_EQ(3u, m_icon.balloons.size());
  EXPECT_EQ(ProblemText(P::kPlayerMissing, true, std::vector<std::wstring>{}), m_icon.balloons[1].text);
  EXPECT_EQ(kMuted, m_icon.balloons[2].text);
}

TEST_F(TrayStatusTest, ProblemTextsNameWhatTheCheckFound) {
  ProblemsFound found = Found({P::kPlaylistMissing, P::kMusicSourceUnplayable});
  found.missingPlaylists = {L"Morning", L"Weekend"};
  found.musicSourceProblems = {L"D:\\Music is empty"};
  found.fallbackSound = false;
  m_status.Found(found);
  const std::vector<std::wstring> expected{ProblemText(P::kPlaylistMissing, false, found.missingPlaylists),
                                           MusicSourceProblemText(found.musicSourceProblems)};
  EXPECT_EQ(expected, m_status.ProblemTexts());
  EXPECT_NE(std::wstring::npos, expected[0].find(L"Morning"));
  EXPECT_NE(std::wstring::npos, expected[1].find(L"D:\\Music is empty"));
  m_status.ShowStatus(kStatus);
  EXPECT_EQ(TooltipWithProblems(kStatus, expected), m_icon.tips.back());
}

TEST_F(TrayStatusTest, ANewProblemThatWentBeforeItsBalloonGetsNone) {
  const auto fresh = m_status.Found(Found({P::kOutputMuted}));
  m_status.Found(Found({}));
  m_status.TellNewProblems(fresh);
  EXPECT_TRUE(m_icon.balloons.empty());
}

TEST_F(TrayStatusTest, BalloonsPassTheirKindAndWhetherTheShellTookThem) {
  EXPECT_TRUE(m_status.ShowBalloon(L"Missed alarm at 7:00"));
  m_icon.shellTakesBalloons = false;
  EXPECT_FALSE(m_status.ShowBalloon(L"Where the icon is", TrayIcon::Balloon::kWarning));
  EXPECT_EQ((std::vector<RecordingIcon::Shown>{{L"Missed alarm at 7:00", TrayIcon::Balloon::kInformation},
                                               {L"Where the icon is", TrayIcon::Balloon::kWarning}}),
            m_icon.balloons);
}

}  // namespace
