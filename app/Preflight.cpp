/*
 * Turns what CMainFrame::RunPreflight has gathered into a list of problems, and supplies the
 * wording, tooltip and icon to show them with. ProblemsFrom picks the problem kinds from the
 * facts; the text functions put a kind, or the sources' own messages, into words;
 * TooltipWithProblems fits such words under the status line. NewProblems separates what has just
 * turned up from what was there before. ServerFileCandidates serves an earlier step, the search
 * for the player's program file. Nothing here keeps state or asks the system: results follow from
 * the arguments alone.
 */
#include "app/Preflight.h"

#include <algorithm>

#include "app/StatusText.h"

namespace {

constexpr wchar_t kEllipsis = L'\x2026';
constexpr wchar_t kProblemSeparator[] = L"; ";

}  // namespace

// Either one is enough: a name without ids, or ids without a name.
bool PlaylistChosen(const std::optional<PlaylistIds>& ids, const std::wstring& name) {
  return !name.empty() || ids.has_value();
}

// The first three kinds exclude one another, and a missing decoder hides the sources' problems, so
// one cause is reported once. A state of kUnknown adds nothing: only a definite finding becomes a
// problem.
std::vector<PreflightProblem> ProblemsFrom(const PreflightFacts& facts) {
  std::vector<PreflightProblem> problems;
  if (!facts.playerRegistered) {
    problems.push_back(PreflightProblem::kPlayerMissing);
  } else if (!facts.playlistChosen) {
    problems.push_back(PreflightProblem::kNoPlaylist);
  } else if (facts.playlist == PlaylistState::kMissing) {
    // Without a player the playlist cannot be there either; saying so twice helps nobody.
    problems.push_back(PreflightProblem::kPlaylistMissing);
  }
  if (facts.decoderMissing)
    problems.push_back(PreflightProblem::kDecoderMissing);
  else if (!facts.musicSourceProblems.empty())
    problems.push_back(PreflightProblem::kMusicSourceUnplayable);
  if (facts.output == AudioOutput::kMuted) problems.push_back(PreflightProblem::kOutputMuted);
  if (facts.output == AudioOutput::kAtZero) problems.push_back(PreflightProblem::kOutputAtZero);
  if (facts.wake == WakeVerdict::kWillNotWake) problems.push_back(PreflightProblem::kWakeTimersOff);
  if (facts.wake == WakeVerdict::kMayNotWake) problems.push_back(PreflightProblem::kMayNotWakeFromStandby);
  return problems;
}

std::wstring ProblemText(PreflightProblem problem, bool fallbackSound, const std::wstring& playlistName) {
  switch (problem) {
    case PreflightProblem::kPlayerMissing:
      return fallbackSound ? L"iTunes not found: the built-in alarm will sound"
                           : L"iTunes not found: no alarm will sound";
    case PreflightProblem::kPlaylistMissing:
      return L"Playlist \"" + playlistName + L"\" not found in iTunes";
    case PreflightProblem::kNoPlaylist:
      return fallbackSound ? L"No playlist chosen: the built-in alarm will sound"
                           : L"No playlist chosen: no alarm will sound";
    case PreflightProblem::kDecoderMissing:
      return fallbackSound ? L"Media Foundation is missing, so music files cannot be played: the built-in alarm will sound"
                           : L"Media Foundation is missing, so music files cannot be played: no alarm will sound";
    case PreflightProblem::kMusicSourceUnplayable:
      return L"";  // the sources' own texts (MusicSourceProblemText)
    case PreflightProblem::kOutputMuted:
      return L"Sound output is muted: the alarm will be silent";
    case PreflightProblem::kOutputAtZero:
      return L"Sound output volume is zero: the alarm will be silent";
    case PreflightProblem::kWakeTimersOff:
      return L"Windows will not wake this computer for alarms: Allow wake timers is off in Power Options";
    case PreflightProblem::kMayNotWakeFromStandby:
      return L"This computer may not wake from standby for alarms: keep it plugged in and awake, or check Power "
             L"Options";
  }
  return L"";
}

// Texts "a" and "b" give "a; b"; an empty list gives an empty text.
std::wstring MusicSourceProblemText(const std::vector<std::wstring>& sourceProblems) {
  std::wstring text;
  for (const std::wstring& problem : sourceProblems) text += (text.empty() ? L"" : kProblemSeparator) + problem;
  return text;
}

std::wstring ProblemText(PreflightProblem problem, bool fallbackSound, const std::vector<std::wstring>& playlistNames) {
  // One name or none takes the singular wording; the other kinds name no playlist, so the list
  // does not matter to them.
  if (problem != PreflightProblem::kPlaylistMissing || playlistNames.size() < 2)
    return ProblemText(problem, fallbackSound, playlistNames.empty() ? std::wstring() : playlistNames.front());
  std::wstring names;
  for (std::size_t i = 0; i < playlistNames.size(); ++i) {
    // Three names come out as "A", "B" and "C".
    if (i > 0) names += i + 1 == playlistNames.size() ? L" and " : L", ";
    names += L"\"" + playlistNames[i] + L"\"";
  }
  return L"Playlists " + names + L" not found in iTunes";
}

std::wstring CutToFit(const std::wstring& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  if (limit == 0) return L"";
  // One place goes to the ellipsis, so the result stays within the limit: eight characters cut to
  // 5 keep four and the ellipsis.
  std::size_t keep = limit - 1;
  // A cut between the halves of a surrogate pair (an emoji in a playlist name) shows as a box.
  if (keep > 0 && text[keep - 1] >= 0xd800 && text[keep - 1] <= 0xdbff) --keep;
  return text.substr(0, keep) + kEllipsis;
}

std::wstring TooltipWithProblems(const std::wstring& status, const std::vector<std::wstring>& problemTexts) {
  if (problemTexts.empty()) return status;
  std::wstring line;
  for (const std::wstring& text : problemTexts) {
    if (!line.empty()) line += kProblemSeparator;
    line += text;
  }
  // The status line names the next alarm and is never cut for the problem's sake.
  if (status.size() + 1 >= kMaxTipCharacters) return status;
  // The check above leaves room for the line break and at least one character, so the subtraction
  // cannot wrap below zero. With 40 characters left after the status, the problems get 39.
  return status + L'\n' + CutToFit(line, kMaxTipCharacters - status.size() - 1);
}

// Only the green icon gives way to the warning; any other status icon stays, problem or not.
unsigned TrayIconWithProblems(unsigned statusIcon, bool anyProblem) {
  return anyProblem && statusIcon == kGreenIcon ? kWarningIcon : statusIcon;
}

// Kinds alone are compared: a second playlist going missing while kPlaylistMissing already stands
// is not new.
std::vector<PreflightProblem> NewProblems(const std::vector<PreflightProblem>& before,
                                          const std::vector<PreflightProblem>& now) {
  std::vector<PreflightProblem> fresh;
  for (PreflightProblem problem : now)
    if (std::find(before.begin(), before.end(), problem) == before.end()) fresh.push_back(problem);
  return fresh;
}

// An unquoted path may hold spaces, so where it ends and the arguments begin is open. Each cut at
// a space is offered, longest first: C:\My Apps\p.exe /x gives the whole line, then C:\My
// Apps\p.exe, then C:\My. The caller tests which is a file.
std::vector<std::wstring> ServerFileCandidates(const std::wstring& commandLine) {
  const std::size_t first = commandLine.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  const std::wstring line = commandLine.substr(first);
  if (line.front() == L'"') {
    const std::size_t close = line.find(L'"', 1);
    // Quotes settle where the path ends, so there is one candidate; without a closing quote the
    // rest of the line is taken.
    const std::wstring inside = line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
    if (inside.empty()) return {};
    return {inside};
  }
  std::vector<std::wstring> candidates;
  const std::size_t last = line.find_last_not_of(L" \t");
  candidates.push_back(line.substr(0, last + 1));
  for (std::size_t space = line.rfind(L' ', last); space != std::wstring::npos && space > 0;
       space = line.rfind(L' ', space - 1)) {
    const std::wstring part = line.substr(0, space);
    const std::size_t end = part.find_last_not_of(L" \t");
    // Two spaces in a row trim to the same text, which is added once.
    if (end != std::wstring::npos && (candidates.back() != part.substr(0, end + 1)))
      candidates.push_back(part.substr(0, end + 1));
    if (space == 0) break;
  }
  return candidates;
}
