// The checks before an alarm: which facts are problems, their words, the tooltip's third line
// within the shell's 127 characters, the icon, and which problems are new.
#include <gtest/gtest.h>

#include "app/Preflight.h"
#include "app/StatusText.h"

namespace {

using P = PreflightProblem;

// Feeds tables of inputs to plain functions and compares what comes back, with no window or clock
// involved. ProblemsFrom turns the facts, among them the verdict JudgeWake reaches, into an
// ordered list; ProblemText words each problem, and TooltipWithProblems joins the words under the
// status text, shortened as CutToFit does it. NewProblems compares two such lists to find what has
// not been reported yet. Where a row has a what, it is printed on failure to tell which one broke.
struct FactsCase {
  const char* what;
  PreflightFacts facts;
  std::vector<P> problems;
};

// The lists are compared in order, so moving a problem up or down breaks a row: the player comes
// before the output, and the output before waking from standby. An unknown state is no problem,
// and a missing player hides both playlist problems, since without it neither can be judged. Facts
// a row leaves out count as well: the first row stops after the output and expects an empty list.
TEST(Preflight, FactsBecomeProblemsMostSeriousFirst) {
  const FactsCase cases[] = {
      {"all well", {true, PlaylistState::kFound, AudioOutput::kAudible}, {}},
      {"nothing known", {true, PlaylistState::kUnknown, AudioOutput::kUnknown}, {}},
      {"no player", {false, PlaylistState::kUnknown, AudioOutput::kAudible}, {P::kPlayerMissing}},
      {"no player hides the playlist", {false, PlaylistState::kMissing, AudioOutput::kUnknown}, {P::kPlayerMissing}},
      {"playlist gone", {true, PlaylistState::kMissing, AudioOutput::kAudible}, {P::kPlaylistMissing}},
      {"muted", {true, PlaylistState::kFound, AudioOutput::kMuted}, {P::kOutputMuted}},
      {"at zero", {true, PlaylistState::kUnknown, AudioOutput::kAtZero}, {P::kOutputAtZero}},
      {"two at once", {true, PlaylistState::kMissing, AudioOutput::kMuted}, {P::kPlaylistMissing, P::kOutputMuted}},
      {"no player, muted", {false, PlaylistState::kUnknown, AudioOutput::kMuted}, {P::kPlayerMissing, P::kOutputMuted}},
      {"no playlist chosen", {true, PlaylistState::kUnknown, AudioOutput::kAudible, false}, {P::kNoPlaylist}},
      {"no playlist chosen, muted", {true, PlaylistState::kUnknown, AudioOutput::kMuted, false},
       {P::kNoPlaylist, P::kOutputMuted}},
      {"no player hides no playlist", {false, PlaylistState::kUnknown, AudioOutput::kUnknown, false}, {P::kPlayerMissing}},
      {"no waking", {true, PlaylistState::kFound, AudioOutput::kAudible, true, WakeVerdict::kWillNotWake},
       {P::kWakeTimersOff}},
      {"standby, muted", {true, PlaylistState::kFound, AudioOutput::kMuted, true, WakeVerdict::kMayNotWake},
       {P::kOutputMuted, P::kMayNotWakeFromStandby}},
  };
  for (const FactsCase& c : cases) EXPECT_EQ(c.problems, ProblemsFrom(c.facts)) << c.what;
}

// Each answer of the power API, and what it makes of the wake timer.
TEST(Preflight, TheWakeVerdictFollowsThePowerAnswers) {
  struct Case {
    const char* what;
    // In order: the error from arming a timer, the wake timer setting on mains, the one on
    // battery, and whether the machine uses modern standby.
    WakeAnswers answers;
    WakeVerdict verdict;
  };
  // One bad setting is enough: 0 on mains with 1 on battery already means no waking, and 2,
  // important timers only, counts as off. Of the arming errors here, not supported decides the
  // verdict while error 5 does not. Modern standby turns a good or unread answer into a doubtful
  // one, but timers that are off still win over it.
  const Case cases[] = {
      {"nothing read", {}, WakeVerdict::kWakes},
      {"both allowed", {0, 1ul, 1ul, false}, WakeVerdict::kWakes},
      {"arming not supported", {kErrorNotSupported, 1ul, 1ul, false}, WakeVerdict::kWillNotWake},
      {"another arm error", {5, 1ul, 1ul, false}, WakeVerdict::kWakes},
      {"off on mains", {0, 0ul, 1ul, false}, WakeVerdict::kWillNotWake},
      {"off on battery", {0, 1ul, 0ul, false}, WakeVerdict::kWillNotWake},
      {"important ones only", {0, 2ul, 2ul, false}, WakeVerdict::kWillNotWake},
      {"modern standby", {0, 1ul, 1ul, true}, WakeVerdict::kMayNotWake},
      {"modern standby, timers off", {0, 0ul, 0ul, true}, WakeVerdict::kWillNotWake},
      {"modern standby, nothing read", {0, std::nullopt, std::nullopt, true}, WakeVerdict::kMayNotWake},
  };
  for (const Case& c : cases) EXPECT_EQ(c.verdict, JudgeWake(c.answers)) << c.what;
  // The playlist name is empty because neither wake sentence uses one.
  EXPECT_EQ(L"Windows will not wake this computer for alarms: Allow wake timers is off in Power Options",
            ProblemText(P::kWakeTimersOff, true, std::wstring()));
  EXPECT_EQ(L"This computer may not wake from standby for alarms: keep it plugged in and awake, or check Power Options",
            ProblemText(P::kMayNotWakeFromStandby, true, std::wstring()));
}

TEST(Preflight, APlaylistIsChosenByItsNameOrItsIds) {
  EXPECT_FALSE(PlaylistChosen(std::nullopt, L""));
  EXPECT_TRUE(PlaylistChosen(std::nullopt, L"Morning"));
  // The ids are enough without a name.
  EXPECT_TRUE(PlaylistChosen(PlaylistIds{0, 0, 0, 7}, L""));
  EXPECT_TRUE(PlaylistChosen(PlaylistIds{}, L""));  // stored ids, even all zero, name a playlist
  EXPECT_TRUE(PlaylistChosen(PlaylistIds{1, 2, 3, 4}, L"Morning"));
}

TEST(Preflight, ProblemTextsSayWhatWillHappen) {
  // Each problem with the built-in alarm on and off: what depends on it says what will sound.
  struct Row {
    P problem;
    // The expected sentence with the built-in alarm switched on, then with it off.
    std::wstring withFallback, without;
  };
  // The first two problems change their ending with the built-in alarm. The other three read the
  // same either way: a missing playlist does not say what will sound, and a silent output silences
  // the built-in alarm too.
  const Row rows[] = {
      {P::kPlayerMissing, L"iTunes not found: the built-in alarm will sound", L"iTunes not found: no alarm will sound"},
      {P::kNoPlaylist, L"No playlist chosen: the built-in alarm will sound",
       L"No playlist chosen: no alarm will sound"},
      {P::kPlaylistMissing, L"Playlist \"Morning\" not found in iTunes", L"Playlist \"Morning\" not found in iTunes"},
      {P::kOutputMuted, L"Sound output is muted: the alarm will be silent",
       L"Sound output is muted: the alarm will be silent"},
      {P::kOutputAtZero, L"Sound output volume is zero: the alarm will be silent",
       L"Sound output volume is zero: the alarm will be silent"},
  };
  for (const Row& row : rows) {
    // The name goes to every problem, though the missing playlist is the one that shows it.
    EXPECT_EQ(row.withFallback, ProblemText(row.problem, true, L"Morning"));
    EXPECT_EQ(row.without, ProblemText(row.problem, false, L"Morning"));
  }
  // Every playlist not found is named: the one below and the alarms' own.
  using Names = std::vector<std::wstring>;
  EXPECT_EQ(L"Playlist \"Evening\" not found in iTunes", ProblemText(P::kPlaylistMissing, true, Names{L"Evening"}));
  EXPECT_EQ(L"Playlists \"Morning\" and \"Evening\" not found in iTunes",
            ProblemText(P::kPlaylistMissing, true, Names{L"Morning", L"Evening"}));
  // Commas separate the names up to the last, which is joined by a plain "and".
  EXPECT_EQ(L"Playlists \"A\", \"B\" and \"C\" not found in iTunes",
            ProblemText(P::kPlaylistMissing, false, Names{L"A", L"B", L"C"}));
  // An empty list of names is fine for a problem that names no playlist.
  EXPECT_EQ(L"No playlist chosen: no alarm will sound", ProblemText(P::kNoPlaylist, false, Names{}));
}

struct TipCase {
  const char* what;
  std::wstring status;
  std::vector<std::wstring> problems;
  std::wstring tip;
};

TEST(Preflight, TheThirdLineFitsTheTooltip) {
  const std::wstring next = L"Rousely\nNext alarm set for Wednesday, 7:00";  // 42 characters
  const std::wstring longName(200, L'n');
  // The 43 is the status of 42 plus the line break, the 11 is the ten characters up to and
  // including the opening quote plus the ellipsis. That leaves 73 letters of the name, and 43 + 10
  // + 73 + 1 makes 127.
  const std::wstring cutName = L"Playlist \"" + std::wstring(127 - 43 - 11, L'n') + L"\x2026";
  // The edges of the limit: 100 + 1 + 26 is exactly 127 and stays whole. With 27 letters the text
  // is one too long, so 25 letters and the ellipsis fill the 26 places. After a status of 126 the
  // line break would take the last place, so the whole problem line is dropped, break included.
  const TipCase cases[] = {
      {"no problem: today's text", next, {}, next},
      {"one problem", next, {L"iTunes not found: the built-in alarm will sound"},
       next + L"\niTunes not found: the built-in alarm will sound"},
      {"two problems share the line", L"Rousely\nAlarm disabled", {L"a", L"b"}, L"Rousely\nAlarm disabled\na; b"},
      {"a long playlist name is cut", next, {L"Playlist \"" + longName + L"\" not found in iTunes"}, next + L"\n" + cutName},
      {"exactly full", std::wstring(100, L's'), {std::wstring(26, L'p')},
       std::wstring(100, L's') + L"\n" + std::wstring(26, L'p')},
      {"one over", std::wstring(100, L's'), {std::wstring(27, L'p')},
       std::wstring(100, L's') + L"\n" + std::wstring(25, L'p') + L"\x2026"},
      {"no room left", std::wstring(126, L's'), {L"p"}, std::wstring(126, L's')},
  };
  for (const TipCase& c : cases) {
    const std::wstring tip = TooltipWithProblems(c.status, c.problems);
    EXPECT_EQ(c.tip, tip) << c.what;
    EXPECT_LE(tip.size(), kMaxTipCharacters) << c.what;
  }
}

// A problem has no effect on the red icon, so a switched-off alarm still looks switched off.
TEST(Preflight, WarningIconReplacesOnlyTheGreenOne) {
  EXPECT_EQ(kGreenIcon, TrayIconWithProblems(kGreenIcon, false));
  EXPECT_EQ(kWarningIcon, TrayIconWithProblems(kGreenIcon, true));
  EXPECT_EQ(kRedIcon, TrayIconWithProblems(kRedIcon, true));
  EXPECT_EQ(kRedIcon, TrayIconWithProblems(kRedIcon, false));
}

// The first list is what was known before, the second what holds now; the result keeps the order
// of the second. A problem that has gone is not reported, and as nothing but the two lists counts,
// one that was mended in between is new again.
TEST(Preflight, OnlyProblemsNotSeenBeforeAreNew) {
  EXPECT_EQ((std::vector<P>{P::kOutputMuted}), NewProblems({}, {P::kOutputMuted}));
  EXPECT_EQ((std::vector<P>{}), NewProblems({P::kOutputMuted}, {P::kOutputMuted}));
  EXPECT_EQ((std::vector<P>{P::kPlaylistMissing}), NewProblems({P::kOutputMuted}, {P::kPlaylistMissing, P::kOutputMuted}));
  EXPECT_EQ((std::vector<P>{}), NewProblems({P::kPlayerMissing}, {}));
  // Mended, then back: new again.
  EXPECT_EQ((std::vector<P>{P::kPlayerMissing}), NewProblems({}, {P::kPlayerMissing}));
}

// The ellipsis counts towards the limit, so 2 leaves one letter and the ellipsis. A limit of 0 has
// no room even for that and gives an empty string.
TEST(Preflight, CutToFit) {
  EXPECT_EQ(L"abc", CutToFit(L"abc", 3));
  EXPECT_EQ(L"a\x2026", CutToFit(L"abc", 2));
  EXPECT_EQ(L"", CutToFit(L"abc", 0));
}

// A name with a character outside the basic plane (a music note, stored as a surrogate pair) is
// never cut between the pair's halves: the shell would draw half a character as a box.
TEST(Preflight, CutToFitKeepsSurrogatePairsWhole) {
  // One visible character, but two wchar_t units, and the limits below count units.
  const std::wstring note = {wchar_t(0xd83c), wchar_t(0xdfb5)};
  EXPECT_EQ(L"ab\x2026", CutToFit(L"ab" + note + L"c", 4));       // the cut would split the pair
  EXPECT_EQ(L"ab" + note + L"\x2026", CutToFit(L"ab" + note + L"cd", 5));  // the pair fits whole
  // One unit is left beside the ellipsis, which is half a note, so no note is kept.
  EXPECT_EQ(L"\x2026", CutToFit(note + note, 2));
  // The status and line break take 23 of the 127, leaving 104: 103 units of text and the ellipsis.
  // Ten go to the words before the name, so 93 of its units would fit, which is 46 notes and a
  // half. The length is chosen so that the cut lands inside a pair.
  const std::wstring tip = TooltipWithProblems(L"Rousely\nAlarm disabled",
                                               {ProblemText(P::kPlaylistMissing, true, [&] {
                                                  std::wstring name;
                                                  for (int i = 0; i < 60; ++i) name += note;
                                                  return name;
                                                }())});
  ASSERT_LE(tip.size(), kMaxTipCharacters);
  EXPECT_EQ(L'\x2026', tip.back());
  // The range checked is that of first halves. A second half here is right, as it ends a whole
  // pair.
  const auto beforeEllipsis = static_cast<std::uint32_t>(tip[tip.size() - 2]);
  EXPECT_FALSE(beforeEllipsis >= 0xd800 && beforeEllipsis <= 0xdbff) << "half a pair before the ellipsis";
}

}  // namespace

namespace {

// The candidates are compared in order, the longest reading of the command line first.
struct ServerCase {
  std::wstring commandLine;
  std::vector<std::wstring> candidates;
};

TEST(Preflight, ServerFileCandidatesFromTheCommandLine) {
  // Quotes settle where the path ends, and an unclosed one runs to the end of the line. Without
  // quotes a space may belong to the path or start an argument, so the whole line is offered first
  // and then shortened at each space from the right: the Program Files row gives three candidates.
  // Outer blanks are trimmed, and an empty path gives no candidate.
  const ServerCase cases[] = {
      {L"\"C:\\Program Files\\iTunes\\iTunes.exe\" /automation", {L"C:\\Program Files\\iTunes\\iTunes.exe"}},
      {L"\"C:\\a b\\x.exe\"", {L"C:\\a b\\x.exe"}},
      {L"\"C:\\unclosed.exe", {L"C:\\unclosed.exe"}},
      {L"C:\\x.exe", {L"C:\\x.exe"}},
      {L"C:\\Program Files\\x.exe /a", {L"C:\\Program Files\\x.exe /a", L"C:\\Program Files\\x.exe", L"C:\\Program"}},
      {L"  C:\\x.exe  ", {L"C:\\x.exe"}},
      {L"", {}},
      {L"\"\"", {}},
  };
  for (const ServerCase& c : cases) EXPECT_EQ(c.candidates, ServerFileCandidates(c.commandLine));
}

}  // namespace
