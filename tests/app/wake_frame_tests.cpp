// Whether Windows will wake the computer, as a problem before the alarm: through the seam that
// gives each answer of the power API, and the real calls read under whatever system runs them.
#include "FrameFixture.h"

#include <cstdio>
#include <string>

namespace {

const std::wstring kWillNotWake =
    L"Windows will not wake this computer for alarms: Allow wake timers is off in Power Options";
const std::wstring kMayNotWake =
    L"This computer may not wake from standby for alarms: keep it plugged in and awake, or check Power Options";

TEST_F(FrameTest, AComputerWindowsWillNotWakeIsAProblemWhileWakingIsAsked) {
  struct Case {
    const char* what;
    WakeAnswers answers;
    std::vector<PreflightProblem> problems;
    std::wstring line;
  };
  const Case cases[] = {
      {"wakes", {0, 1ul, 1ul, false}, {}, L""},
      {"not supported", {kErrorNotSupported, std::nullopt, std::nullopt, false}, {PreflightProblem::kWakeTimersOff},
       kWillNotWake},
      {"wake timers off", {0, 0ul, 1ul, false}, {PreflightProblem::kWakeTimersOff}, kWillNotWake},
      {"modern standby", {0, 1ul, 1ul, true}, {PreflightProblem::kMayNotWakeFromStandby}, kMayNotWake},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_shell.calls.clear();
    m_wake = c.answers;
    CMainFrame& frame = Start();
    EXPECT_EQ(c.problems, frame.Problems());
    if (c.line.empty()) {
      EXPECT_TRUE(Balloons().empty());
    } else {
      EXPECT_NE(std::wstring::npos, Tip().find(c.line.substr(0, 40))) << testing::PrintToString(Tip());
      EXPECT_EQ(std::vector<std::wstring>{c.line}, Balloons()) << "one balloon";
      frame.RunPreflight();
      EXPECT_EQ(1u, Balloons().size()) << "still there at the next check: no second balloon";
    }
    Stop();
  }

  // Unticked "Wake the computer for alarms": Windows is not asked to wake it, so nothing is wrong.
  m_shell.calls.clear();
  m_wake = {0, 0ul, 0ul, false};
  ScratchRegistry::SetDword(kSettingsPath, L"WakeComputer", 0);
  CMainFrame& frame = Start();
  EXPECT_TRUE(frame.Problems().empty());
}

TEST(WakeAnswersOfThisSystem, TheRealCallsReadWithoutFailing) {
  // Whatever the system says (Wine answers few of these), the read comes back and gives a verdict.
  const WakeAnswers answers = SystemWakeAnswers();
  const WakeVerdict verdict = JudgeWake(answers);
  EXPECT_TRUE(verdict == WakeVerdict::kWakes || verdict == WakeVerdict::kWillNotWake ||
              verdict == WakeVerdict::kMayNotWake);
  if (answers.allowWakeAc) {
    EXPECT_LE(*answers.allowWakeAc, 2ul);
  }
  if (answers.allowWakeDc) {
    EXPECT_LE(*answers.allowWakeDc, 2ul);
  }
  // Arming a real timer records what the system said of it (Wine answers 722 where Windows says
  // ERROR_NOT_SUPPORTED; only the latter is Windows refusing to wake), and the check reads on.
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const auto ticks = (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  const UtcMs inAnHour = (ticks - 116444736000000000LL) / 10000 + kMsPerHour;
  SystemPower power;
  power.ArmWakeTimer(inAnHour);
  power.ArmWakeTimer(std::nullopt);
  const WakeAnswers afterArming = SystemWakeAnswers();
  EXPECT_EQ(answers.allowWakeAc, afterArming.allowWakeAc);
  EXPECT_EQ(answers.modernStandby, afterArming.modernStandby);
  std::printf("wake answers here: arm error %lu, AC %ld, DC %ld, modern standby %d\n", afterArming.armError,
              afterArming.allowWakeAc ? static_cast<long>(*afterArming.allowWakeAc) : -1L,
              afterArming.allowWakeDc ? static_cast<long>(*afterArming.allowWakeDc) : -1L,
              afterArming.modernStandby ? 1 : 0);
}

}  // namespace
