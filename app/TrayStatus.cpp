/*
 * Keeps the findings of the last check and derives the tray's tooltip, icon and balloons from
 * them. Found replaces the findings and hands back the new problems. The caller then shows the
 * status and icon again and passes those problems to TellNewProblems, which looks them up in
 * whatever findings are held by then.
 */
#include "app/TrayStatus.h"

#include <algorithm>

void TrayStatus::ShowStatus(const std::wstring& statusText) {
  m_icon.SetTip(TooltipWithProblems(statusText, ProblemTexts()));
}

void TrayStatus::ShowIcon(unsigned statusIcon) {
  m_icon.SetIcon(TrayIconWithProblems(statusIcon, !m_found.problems.empty()));
}

bool TrayStatus::ShowBalloon(const std::wstring& text, TrayIcon::Balloon kind) {
  return m_icon.ShowBalloon(text, kind);
}

std::vector<PreflightProblem> TrayStatus::Found(ProblemsFound found) {
  // Compared before the move below, which overwrites the earlier findings and leaves the argument
  // spent.
  std::vector<PreflightProblem> fresh = NewProblems(m_found.problems, found.problems);
  m_found = std::move(found);
  return fresh;
}

void TrayStatus::TellNewProblems(const std::vector<PreflightProblem>& fresh) {
  const std::vector<std::wstring> texts = ProblemTexts();
  for (PreflightProblem problem : fresh) {
    const auto at = std::find(m_found.problems.begin(), m_found.problems.end(), problem);
    // One that went again meanwhile has nothing left to say.
    if (at == m_found.problems.end()) continue;
    // texts runs parallel to m_found.problems, so one position serves both.
    ShowBalloon(texts[static_cast<std::size_t>(at - m_found.problems.begin())], TrayIcon::Balloon::kWarning);
  }
}

std::vector<std::wstring> TrayStatus::ProblemTexts() const {
  std::vector<std::wstring> texts;
  for (PreflightProblem problem : m_found.problems)
    texts.push_back(problem == PreflightProblem::kMusicSourceUnplayable
                        ? MusicSourceProblemText(m_found.musicSourceProblems)
                        : ProblemText(problem, m_found.fallbackSound, m_found.missingPlaylists));
  return texts;
}
