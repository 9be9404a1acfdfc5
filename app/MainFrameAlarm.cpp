// The ringing as the frame routes it: what starts one, what the ringer asks of the frame (its
// timer, its window, the tray and what is kept), the warm start, and the player's answers.
#include <algorithm>
#include <optional>
#include <utility>

#include "app/MainFrame.h"
#include "base/wruntime_error.h"
#include "player/ComPlayerBackend.h"
#include "player/FilePlayerBackend.h"
#include "player/RoutingPlayerBackend.h"
#include "ui/SnoozeDlg.h"

namespace {

// A log-off, which ends the process anyway, lets the player finish its last calls a little longer.
constexpr std::chrono::milliseconds kPlayerLogOffLimit{3000};

constexpr USHORT kGenericDesktopPage = 0x01;
constexpr USHORT kMouseUsage = 0x02;
constexpr USHORT kKeyboardUsage = 0x06;

}  // namespace

PlayerBackendFactory CMainFrame::ProductionPlayerBackends() {
  return [](CallWatch& watch) {
    // iTunes as always; the music files' player only once a source of the user's own is asked
    // for. The watch outlives both.
    return std::make_unique<RoutingPlayerBackend>(std::make_unique<ComPlayerBackend>(watch),
                                                  [&watch] { return std::make_unique<FilePlayerBackend>(&watch); });
  };
}

RingingOptions CMainFrame::CurrentRingingOptions(std::vector<PlaylistChoice> playlists) const {
  RingingOptions options;
  options.playlists = std::move(playlists);
  options.shuffle = m_options.shuffle;
  options.ramp = m_options.increaseVolume;
  options.rampSeconds = m_options.increaseSeconds;
  options.minimize = m_options.minimizeOnAlarm;
  options.snoozeEnabled = m_options.enableSnooze;
  options.snoozeMinutes = m_options.snoozeMinutes;
  options.pauseOnAccess = m_options.pauseOnAccess;
  options.fallbackSound = m_options.fallbackSound;
  options.restoreVolume = m_options.restoreVolume;
  options.stopAfterMinutes = m_options.stopRingingMinutes;
  return options;
}

LRESULT CMainFrame::RunAlarm(WPARAM, LPARAM) {
  if (::GetCurrentThreadId() != m_ownerThreadId) fw::ShowMessageBox(m_hWnd, L"main thread error", nullptr, MB_OK);
  if (fw::ClosePending() || m_sessionEnded) return 1;
  // This ringing takes over whatever the warm start made ready.
  m_warmFor.reset();
  // Test Launch, and a snooze, come with no alarm due.
  const std::vector<AlarmEntry> due = std::exchange(m_dueAlarms, {});
  if (m_ringer.State().CurrentPhase() != Ringing::Phase::kRinging) {
    const SYSTEMTIME now = m_clock.LocalTime();
    const int hour = due.empty() ? now.wHour : due.front().Hour();
    const int minute = due.empty() ? now.wMinute : due.front().Minute();
    m_ringingAlarmTime = std::to_wstring(hour) + (minute < 10 ? L":0" : L":") + std::to_wstring(minute);
  }
  m_ringer.State().SetOptions(CurrentRingingOptions(PlaylistsOfRinging(due)));
  Carry(m_ringer.State().Due());
  return 1;
}

std::vector<PlaylistChoice> CMainFrame::PlaylistsOfRinging(const std::vector<AlarmEntry>& due) const {
  // A snooze plays again what the alarm it snoozes played.
  if (due.empty() && m_ringer.State().CurrentPhase() == Ringing::Phase::kSnoozed) return m_ringer.State().Playlists();
  return PlaylistsFor(m_options, due);
}

std::vector<AlarmEntry> CMainFrame::AlarmsRingingAt(UtcMs at, UtcMs now) {
  return m_watch.AlarmsRingingAt(at, now, m_options.alarms);
}

void CMainFrame::RestoreKeptState() {
  const UtcMs now = m_clock.UtcNow();
  const KeptState kept = m_kept.Load(now, m_clock.Zone());
  m_watch.Alarms().Restore(kept.rung, kept.skip, now);
  // The first check looks back from where the last run had got.
  if (kept.checkedUntil) m_watch.Alarms().RestoreProgress(*kept.checkedUntil, now);
  m_watch.Alarms().DropSkipUnlessIn(m_watch.Schedule());
  if (kept.volumeToRestore) m_ringer.State().RememberVolumeToRestore(*kept.volumeToRestore);
  // A snooze found more than the late window after its instant is dropped by the first check.
  if (kept.snoozeUntil) {
    if (kept.playlists)
      m_ringer.State().RestoreSnooze(*kept.snoozeUntil, *kept.playlists);
    else
      m_ringer.State().RestoreSnooze(*kept.snoozeUntil);
    SetSnooze(kept.snoozeUntil);
  }
  // A ringing nobody answered (the program was killed, crashed or lost its power) rings again
  // within the late window of its start, with what it played; later it is reported missed.
  bool ringAgain = false;
  if (kept.ringingSince && !kept.snoozeUntil && m_options.alarmEnabled) {
    if (RingsAgainAfterRestart(*kept.ringingSince, now)) {
      ringAgain = true;
      m_ringingSince = kept.ringingSince;  // a second kill rings no longer than the first allowed
      const SYSTEMTIME began = ToLocal(m_watch.Alarms().Zone(), *kept.ringingSince);
      m_ringingAlarmTime = std::to_wstring(began.wHour) + (began.wMinute < 10 ? L":0" : L":") +
                           std::to_wstring(began.wMinute);
      m_ringer.State().SetOptions(CurrentRingingOptions(kept.playlists ? *kept.playlists : PlaylistsFor(m_options, {})));
    } else {
      Occurrence missed;
      missed.at = *kept.ringingSince;
      missed.named = ToLocal(m_watch.Alarms().Zone(), missed.at);
      missed.alarm = AlarmEntry(missed.named.wHour, missed.named.wMinute, kEveryDayBits, false);
      {
        m_watch.AddMissed(missed);
      }
      PostToFrame(WM_ALARM_MISSED);
    }
  }
  UpdateStatusText();
  UpdateTrayIcon();
  if (ringAgain)
    Carry(m_ringer.State().Due());
  else
    KeepState();  // a ringing reported missed, or not rung while switched off, is kept no more
}

void CMainFrame::KeepState() {
  KeptState state;
  state.snoozeUntil = SnoozeUntil();
  state.rung = m_watch.Alarms().Remembered();
  state.skip = m_watch.Alarms().Skipped();
  state.checkedUntil = m_watch.Alarms().Progress();
  if (const std::optional<long> volume = m_ringer.State().VolumeToRestore()) state.volumeToRestore = static_cast<int>(*volume);
  // Kept from the ringing's start until Snooze, Stop, Exit or a log-off answers it; a kill leaves it.
  if (m_ringer.State().WindowUp()) {
    if (!m_ringingSince) m_ringingSince = m_clock.UtcNow();
  } else {
    m_ringingSince.reset();
  }
  state.ringingSince = m_ringingSince;
  if (state.snoozeUntil || state.ringingSince) state.playlists = m_ringer.State().Playlists();
  m_kept.Store(state);
}

void CMainFrame::SetSnooze(std::optional<UtcMs> until) {
  m_watch.SetSnooze(until);
  // Checked at the snooze's instant, not at the next minute.
  if (until)
    m_timers.SetAt(kSnoozeTimer, *until);
  else
    m_timers.Cancel(kSnoozeTimer);
}

bool CMainFrame::PlayerSettled() {
  return !fw::SameMessageQueued(m_hWnd, WM_PLAYER_RESULT) && m_ringer.PlayerIdle();
}

HWND CMainFrame::WakeUpWindow() const { return m_wakeUp ? m_wakeUp->m_hWnd : nullptr; }

void CMainFrame::ShowWakeUp(bool snoozeEnabled) {
  CloseWakeUp();
  auto window = std::make_unique<CSnoozeDlg>(this, snoozeEnabled);
  // Its answers come back to the frame as WM_WAKE_ANSWER.
  if (!window->CreateModeless(m_hWnd)) return;
  m_wakeUp = std::move(window);
}

void CMainFrame::CloseWakeUp() {
  if (!m_wakeUp) return;
  std::unique_ptr<CSnoozeDlg> window = std::move(m_wakeUp);
  window->DestroyWindow();
}

LRESULT CMainFrame::OnWakeAnswer(WPARAM answer, LPARAM) {
  if (answer == IDOK) {
    Carry(m_ringer.State().Snooze(m_clock.UtcNow()));
  } else if (answer == IDCANCEL) {
    StopRinging();
  }
  return 1;
}

void CMainFrame::StopRinging() {
  // Another alarm a minute or less away keeps the player up, and it is made ready at once: no
  // minute check comes between now and its minute. One that a check found due already takes the
  // player as it is (a warm-up now would see the ringing after it and drop what is ready).
  const bool keepWarm = RingingWithinLead(m_clock.UtcNow()).has_value();
  Carry(m_ringer.State().Stop(keepWarm));
  if (!fw::SameMessageQueued(m_hWnd, WM_ALARM_DUE)) WarmUpIfDue();
}

void CMainFrame::EndSnooze() {
  const bool keepWarm = RingingWithinLead(m_clock.UtcNow()).has_value();
  Carry(m_ringer.State().SnoozeEnded(keepWarm));
}

LRESULT CMainFrame::OnPlayerResult(WPARAM, LPARAM) {
  const std::deque<PlayerResult> results = m_ringer.TakeResults();
  bool preflight = false;
  for (const PlayerResult& result : results) {
    // An alarm's own playlist says nothing of the one below, which the tray speaks of.
    if (result.op == PlayerOp::kPrepare && m_warmForBelow) {
      // With the player now running, the check also knows whether the playlist is there.
      switch (result.outcome) {
        case PlayerOutcome::kDone: m_preparedPlaylist = PlaylistState::kFound; break;
        case PlayerOutcome::kPlaylistMissing: m_preparedPlaylist = PlaylistState::kMissing; break;
        default: m_preparedPlaylist.reset(); break;
      }
      preflight = true;
    }
    Carry(m_ringer.State().PlayerAnswered(result));
  }
  if (preflight && !fw::ClosePending()) RunPreflight();
  return 1;
}

LRESULT CMainFrame::OnRingingTimer(WPARAM timerAndToken, LPARAM) {
  const WPARAM kind = timerAndToken >> 32;
  if (kind >= static_cast<WPARAM>(kRingingTimerKinds)) return 1;
  m_ringer.RingingTimerFired(static_cast<int>(kind), static_cast<std::uint32_t>(timerAndToken));
  // Ended unanswered, as at Stop: an alarm right behind it gets the player made ready.
  if (kind == static_cast<WPARAM>(RingingTimer::kUnanswered) && !m_ringer.State().WindowUp() &&
      !fw::SameMessageQueued(m_hWnd, WM_ALARM_DUE))
    WarmUpIfDue();
  return 1;
}

LRESULT CMainFrame::OnRampTick(WPARAM token, LPARAM) {
  if (::GetCurrentThreadId() != m_ownerThreadId || token > 0xffffffffu) return 1;
  m_ringer.RampTick(static_cast<std::uint32_t>(token));
  return 1;
}

bool CMainFrame::WatchRawInput(bool on) {
  // Input reaches the ringing as it happens, even while another window has the focus.
  const DWORD flags = on ? RIDEV_INPUTSINK : RIDEV_REMOVE;
  RAWINPUTDEVICE devices[2] = {
      {kGenericDesktopPage, kMouseUsage, flags, on ? m_hWnd : nullptr},
      {kGenericDesktopPage, kKeyboardUsage, flags, on ? m_hWnd : nullptr},
  };
  return ::RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE)) != FALSE;
}

void CMainFrame::PlayerAnswered() {
  // On the player's thread, which the frame shuts down before its window goes.
  ::PostMessageW(m_hWnd, WM_PLAYER_RESULT, 0, 0);
}

void CMainFrame::ShowSnooze() {
  UpdateStatusText();
  UpdateTrayIcon();
}

void CMainFrame::ShowError(const std::wstring& text) {
  fw::ModalLoopScope busy;
  fw::ShowMessageBox(m_hWnd, text, nullptr, MB_OK);
}

LRESULT CMainFrame::OnInput(WPARAM, LPARAM input) {
  RAWINPUT data{};
  m_ringer.RawInput(m_readRawInput(input, data) ? &data : nullptr);
  return Default();  // lets the system free the input's data
}

LRESULT CMainFrame::OnUserActive(WPARAM, LPARAM) {
  m_ringer.UserActive();
  return 1;
}

void CMainFrame::EndPlayer(std::chrono::milliseconds limit) { m_ringer.EndPlayer(limit); }

LRESULT CMainFrame::OnEndSession(WPARAM ending, LPARAM) {
  // FALSE: the log-off was cancelled, and the program carries on.
  if (!ending || m_sessionEnded) return 0;
  // Once the log-off is answered the process may be ended at any instant: the ringing's end and
  // the player's last calls happen now, within a bound the system allows.
  m_sessionEnded = true;
  StopTimers();
  EndPlayer(kPlayerLogOffLimit);
  m_tray.Uninstall();
  // Not ended by the system after all, the program ends by itself.
  fw::CloseAfterModalLoops(m_hWnd);
  return 0;
}

// The warm start: a minute before a ringing the player is started, minimised and the playlist
// looked up, so that at the minute only the playing is left; and the computer stays awake.
std::optional<UtcMs> CMainFrame::RingingWithinLead(UtcMs now) {
  if (!m_options.alarmEnabled) return std::nullopt;
  const std::optional<UtcMs> next = m_watch.Alarms().NextRinging(m_watch.Schedule(), m_watch.Snooze(), now);
  if (!next || *next - kWarmStartLead > now) return std::nullopt;
  return next;
}

void CMainFrame::WarmUpIfDue() {
  if (fw::ClosePending() || m_stopped || m_sessionEnded) return;
  const UtcMs now = m_clock.UtcNow();
  ArmWarmStart(now);
  const std::optional<UtcMs> at = RingingWithinLead(now);
  if (m_warmFor && m_warmFor != at) {
    m_warmFor.reset();
    // Another ringing within the lead takes the player over as it is (made ready below for its
    // own playlist); only with none coming is the player let go.
    if (!at) Carry(m_ringer.State().WarmDropped());
  }
  // While one rings the player is the ringing's; its end makes the next ringing ready.
  if (!at || m_warmFor || m_ringer.State().CurrentPhase() == Ringing::Phase::kRinging) return;
  m_warmFor = at;
  // The playlist of the alarm that will ring is the one made ready.
  RingingOptions options = CurrentRingingOptions(PlaylistsOfRinging(AlarmsRingingAt(*at, m_clock.UtcNow())));
  m_warmForBelow = options.playlists.empty() || options.playlists.front() == m_options.PlaylistBelow();
  m_ringer.State().SetOptions(std::move(options));
  Carry(m_ringer.State().WarmStart());
}

void CMainFrame::ArmWarmStart(UtcMs now) {
  // The next ringing beyond the lead: the player is made ready the lead before it.
  std::optional<UtcMs> next;
  next = m_watch.NextRinging(now, m_options.alarmEnabled);
  if (next && *next - kWarmStartLead > now)
    m_timers.SetAt(kWarmStartTimer, *next - kWarmStartLead);
  else
    m_timers.Cancel(kWarmStartTimer);
}
