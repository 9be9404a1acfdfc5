// What the checks made before an alarm found, and what the tray says about it: the problem
// texts, the tooltip's third line and which icon shows. Plain functions, tested without a window.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/WakeCheck.h"
#include "player/PlaylistIds.h"

inline constexpr unsigned kWarningIcon = 163;  // an alarm will ring, but something stands in its way

// The shell keeps 128 characters of a tooltip, the terminating zero included.
inline constexpr std::size_t kMaxTipCharacters = 127;
// And 256 of a balloon's text.
inline constexpr std::size_t kMaxBalloonCharacters = 255;

enum class PlaylistState {
  kUnknown,  // not looked at: the player is not running and is never started just to check
  kFound,
  kMissing,
};

enum class AudioOutput {
  kUnknown,  // no output device, or it could not be asked: a machine without sound is no problem
  kAudible,
  kMuted,
  kAtZero,
};

// What the three checks saw.
struct PreflightFacts {
  bool playerRegistered = true;
  PlaylistState playlist = PlaylistState::kUnknown;
  AudioOutput output = AudioOutput::kUnknown;
  // False when an enabled alarm without a playlist of its own finds none chosen below it either:
  // only the built-in alarm can sound for it.
  bool playlistChosen = true;
  // What Windows will do about the wake timer, while "Wake the computer for alarms" is ticked.
  WakeVerdict wake = WakeVerdict::kWakes;
  // What the music sources of the user's own that an alarm plays say of themselves, one text
  // each (MusicSourceProblem), for those that cannot play.
  std::vector<std::wstring> musicSourceProblems;
  // A music source is chosen, but Media Foundation is not there to decode it.
  bool decoderMissing = false;
};

// In the order the tooltip names them: the most serious first.
enum class PreflightProblem {
  kPlayerMissing,
  kPlaylistMissing,
  kNoPlaylist,
  kDecoderMissing,
  kMusicSourceUnplayable,
  kOutputMuted,
  kOutputAtZero,
  kWakeTimersOff,
  kMayNotWakeFromStandby,
};

// A playlist is chosen when it has a stored name or stored ids.
bool PlaylistChosen(const std::optional<PlaylistIds>& ids, const std::wstring& name);

std::vector<PreflightProblem> ProblemsFrom(const PreflightFacts& facts);

// The texts of kMusicSourceUnplayable: each source's own, joined.
std::wstring MusicSourceProblemText(const std::vector<std::wstring>& sourceProblems);

// The problem in the user's words. fallbackSound: the built-in alarm sounds when the player
// fails; playlistName: the stored playlist's name.
std::wstring ProblemText(PreflightProblem problem, bool fallbackSound, const std::wstring& playlistName);
// The same, naming every playlist not found (the one below and the alarms' own).
std::wstring ProblemText(PreflightProblem problem, bool fallbackSound, const std::vector<std::wstring>& playlistNames);

// The status text with a third line naming the problems, cut with an ellipsis so that the whole
// fits the shell's 127 characters. No problems: the status text unchanged.
std::wstring TooltipWithProblems(const std::wstring& status, const std::vector<std::wstring>& problemTexts);

// The warning icon replaces the green one while there is a problem; the red one says that no
// alarm will ring at all, which matters more, so it stays.
unsigned TrayIconWithProblems(unsigned statusIcon, bool anyProblem);

// The problems in now that were not in before: each gets its one balloon.
std::vector<PreflightProblem> NewProblems(const std::vector<PreflightProblem>& before,
                                          const std::vector<PreflightProblem>& now);

// Text cut to at most limit characters, ending in an ellipsis when it was cut.
std::wstring CutToFit(const std::wstring& text, std::size_t limit);

// The files a server's LocalServer32 command line may name, most likely first: the quoted part
// when it is quoted, else the whole line and then each part before a space (an unquoted path
// may contain spaces and be followed by arguments).
std::vector<std::wstring> ServerFileCandidates(const std::wstring& commandLine);
