// What the tray says: the tooltip, the icon and the balloons, and the problems the last check
// before an alarm found, which the tooltip names and the icon warns of. Plain state behind a
// small interface to the icon, so it is tested without a window or a shell.
#pragma once

#include <string>
#include <vector>

#include "app/Preflight.h"

// The notification area's icon, as the tray status uses it; production wraps the frame's tray.
class TrayIcon {
 public:
  enum class Balloon { kInformation, kWarning };
  virtual ~TrayIcon() = default;
  virtual void SetTip(const std::wstring& text) = 0;
  virtual void SetIcon(unsigned resourceId) = 0;
  // False when the shell took nothing (no icon yet).
  virtual bool ShowBalloon(const std::wstring& text, Balloon kind) = 0;
};

// What one check for problems found.
struct ProblemsFound {
  std::vector<PreflightProblem> problems;         // most serious first
  std::vector<std::wstring> missingPlaylists;     // the playlists it did not find
  std::vector<std::wstring> musicSourceProblems;  // what it found of the music sources
  bool fallbackSound = true;                      // the built-in alarm sounds when the player fails
};

class TrayStatus {
 public:
  explicit TrayStatus(TrayIcon& icon) : m_icon(icon) {}
  TrayStatus(const TrayStatus&) = delete;
  TrayStatus& operator=(const TrayStatus&) = delete;

  // The alarm clock's status text, with a line naming the problems while there are any.
  void ShowStatus(const std::wstring& statusText);
  // The alarm's icon, or the warning one in place of green while a problem stands in the way.
  void ShowIcon(unsigned statusIcon);
  bool ShowBalloon(const std::wstring& text, TrayIcon::Balloon kind = TrayIcon::Balloon::kInformation);

  // Takes a check's findings; the problems it did not have before, each to get its balloon
  // once the tooltip and the icon show them (TellNewProblems).
  std::vector<PreflightProblem> Found(ProblemsFound found);
  // One warning balloon for each of these problems, in its words.
  void TellNewProblems(const std::vector<PreflightProblem>& fresh);

  const std::vector<PreflightProblem>& Problems() const { return m_found.problems; }
  // Each problem in the user's words, in the order of Problems().
  std::vector<std::wstring> ProblemTexts() const;

 private:
  TrayIcon& m_icon;
  ProblemsFound m_found;
};
