// The ringing, carried out: the state machine decides, and this shows the WAKE UP window, hands
// requests to the player's thread, sounds the built-in alarm, runs the timers and the ramp, and
// feeds every answer back. The window thread never calls the player and never waits for it.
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

constexpr std::chrono::milliseconds kTimerSlice{1000};
constexpr std::chrono::milliseconds kInputPoll{250};
// A log-off, which ends the process anyway, lets the player finish its last calls a little longer.
constexpr std::chrono::milliseconds kPlayerLogOffLimit{3000};

constexpr USHORT kGenericDesktopPage = 0x01;
constexpr USHORT kMouseUsage = 0x02;
constexpr USHORT kKeyboardUsage = 0x06;

}  // namespace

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
  if (m_ringing.CurrentPhase() != Ringing::Phase::kRinging) {
    const SYSTEMTIME now = m_clock.LocalTime();
    const int hour = due.empty() ? now.wHour : due.front().Hour();
    const int minute = due.empty() ? now.wMinute : due.front().Minute();
    m_ringingAlarmTime = std::to_wstring(hour) + (minute < 10 ? L":0" : L":") + std::to_wstring(minute);
  }
  m_ringing.SetOptions(CurrentRingingOptions(PlaylistsOfRinging(due)));
  Carry(m_ringing.Due());
  return 1;
}

std::vector<PlaylistChoice> CMainFrame::PlaylistsOfRinging(const std::vector<AlarmEntry>& due) const {
  // A snooze plays again what the alarm it snoozes played.
  if (due.empty() && m_ringing.CurrentPhase() == Ringing::Phase::kSnoozed) return m_ringing.Playlists();
  return PlaylistsFor(m_options, due);
}

std::vector<AlarmEntry> CMainFrame::AlarmsRingingAt(UtcMs at, UtcMs now) {
  std::vector<AlarmEntry> due;
  std::lock_guard scheduleLock(m_scheduleLock);
  const std::optional<Occurrence> next = m_alarmClock.NextAlarm(m_schedule, now);
  if (!next || next->at != at) return due;
  for (const AlarmEntry& alarm : m_options.alarms)
    if (alarm.IsEnabled() && HasClockTime(alarm) && alarm.IsDue(next->named)) due.push_back(alarm);
  return due;
}

PlayerThread& CMainFrame::Player() {
  if (!m_player) {
    // The sink runs on the player's threads: it only queues and posts.
    m_player = std::make_unique<PlayerThread>(
        [this](const PlayerResult& result) {
          {
            std::lock_guard lock(m_resultsLock);
            m_results.push_back(result);
          }
          PostToFrame(WM_PLAYER_RESULT);
        },
        [](CallWatch& watch) {
          // iTunes as always; the music files' player only once a source of the user's own is
          // asked for. The watch outlives both.
          return std::make_unique<RoutingPlayerBackend>(std::make_unique<ComPlayerBackend>(watch),
                                                        [&watch] { return std::make_unique<FilePlayerBackend>(&watch); });
        },
        m_playerDeadlines);
  }
  return *m_player;
}

void CMainFrame::Carry(const RingingActions& actions) {
  using Kind = RingingAction::Kind;
  // The player's thread gets its requests first: they never block, and it starts the music while
  // this thread makes the WAKE UP window (some tens of milliseconds).
  for (const RingingAction& action : actions)
    if (action.kind == Kind::kPlayer) Player().Submit(action.player);
  // Kept first: a kill in what follows must not lose the snooze or the volume to put back.
  bool snoozeChanged = false;
  for (const RingingAction& action : actions)
    if (action.kind == Kind::kSnoozeChanged) {
      SetSnooze(action.snoozeUntil);
      snoozeChanged = true;
    }
  KeepState();
  // Shown next: the tray says what was just kept.
  if (snoozeChanged) {
    UpdateStatusText();
    UpdateTrayIcon();
  }
  std::vector<std::wstring> errors;
  for (const RingingAction& action : actions) {
    switch (action.kind) {
      case Kind::kSoundStart: {
        const bool sounding = m_sound->Start(action.volume);
        ShowBalloon(action.text + (sounding ? L": playing the built-in alarm" : L", and no sound could be played"));
        break;
      }
      case Kind::kSoundVolume:
        m_sound->SetVolume(action.volume);
        break;
      case Kind::kSoundPause:
        m_sound->Pause();
        break;
      case Kind::kSoundResume:
        m_sound->Resume();
        break;
      case Kind::kSoundStop:
        m_sound->Stop();
        break;
      case Kind::kKeepAwake:
        m_power->KeepAwake(action.flag, action.volume != 0);
        break;
      case Kind::kArmTimer:
        StartRingingTimer(action.timer, action.delayMs, action.token);
        break;
      case Kind::kCancelTimer:
        m_timerTokens[static_cast<int>(action.timer)] = 0;
        break;
      case Kind::kRampStart:
        StartRampTicker(action.delayMs, action.token);
        break;
      case Kind::kRampStop:
        m_rampToken = 0;
        break;
      case Kind::kWatchInput:
        WatchInput(action.flag);
        break;
      case Kind::kError:
        errors.push_back(action.text);
        break;
      case Kind::kUnanswered:
        TellUnanswered(static_cast<int>(action.volume));
        break;
      case Kind::kPlayer:
      case Kind::kSnoozeChanged:
      case Kind::kShowWindow:
      case Kind::kCloseWindow:
        break;
    }
  }
  // A snooze of a minute is due before the next minute's check could make it ready.
  if (snoozeChanged) WarmUpIfDue();
  // Windows last: on an X server without a window manager hiding a captioned window blocks for
  // about two seconds, and everything above must not wait for that.
  for (const RingingAction& action : actions) {
    if (action.kind == Kind::kShowWindow) ShowWakeUp(action.flag);
    if (action.kind == Kind::kCloseWindow) CloseWakeUp();
  }
  // Last: a box runs a modal loop, in which any handler may run.
  for (const std::wstring& error : errors) {
    fw::ModalLoopScope busy;
    fw::ShowMessageBox(m_hWnd, error, nullptr, MB_OK);
  }
}

void CMainFrame::RestoreKeptState() {
  const UtcMs now = m_clock.UtcNow();
  const KeptState kept = m_kept.Load(now, m_clock.Zone());
  {
    std::lock_guard scheduleLock(m_scheduleLock);
    m_alarmClock.Restore(kept.rung, kept.skip, now);
    // The first check looks back from where the last run had got.
    if (kept.checkedUntil) m_alarmClock.RestoreProgress(*kept.checkedUntil, now);
    m_alarmClock.DropSkipUnlessIn(m_schedule);
  }
  if (kept.volumeToRestore) m_ringing.RememberVolumeToRestore(*kept.volumeToRestore);
  // A snooze found more than the late window after its instant is dropped by the first check.
  if (kept.snoozeUntil) {
    if (kept.playlists)
      m_ringing.RestoreSnooze(*kept.snoozeUntil, *kept.playlists);
    else
      m_ringing.RestoreSnooze(*kept.snoozeUntil);
    SetSnooze(kept.snoozeUntil);
  }
  // A ringing nobody answered (the program was killed, crashed or lost its power) rings again
  // within the late window of its start, with what it played; later it is reported missed.
  bool ringAgain = false;
  if (kept.ringingSince && !kept.snoozeUntil && m_options.alarmEnabled) {
    if (RingsAgainAfterRestart(*kept.ringingSince, now)) {
      ringAgain = true;
      m_ringingSince = kept.ringingSince;  // a second kill rings no longer than the first allowed
      const SYSTEMTIME began = ToLocal(m_alarmClock.Zone(), *kept.ringingSince);
      m_ringingAlarmTime = std::to_wstring(began.wHour) + (began.wMinute < 10 ? L":0" : L":") +
                           std::to_wstring(began.wMinute);
      m_ringing.SetOptions(CurrentRingingOptions(kept.playlists ? *kept.playlists : PlaylistsFor(m_options, {})));
    } else {
      Occurrence missed;
      missed.at = *kept.ringingSince;
      missed.named = ToLocal(m_alarmClock.Zone(), missed.at);
      missed.alarm = AlarmEntry(missed.named.wHour, missed.named.wMinute, kEveryDayBits, false);
      {
        std::lock_guard scheduleLock(m_scheduleLock);
        m_missedAlarms.push_back(missed);
      }
      PostToFrame(WM_ALARM_MISSED);
    }
  }
  UpdateStatusText();
  UpdateTrayIcon();
  if (ringAgain)
    Carry(m_ringing.Due());
  else
    KeepState();  // a ringing reported missed, or not rung while switched off, is kept no more
}

void CMainFrame::KeepState() {
  KeptState state;
  state.snoozeUntil = SnoozeUntil();
  {
    std::lock_guard scheduleLock(m_scheduleLock);
    state.rung = m_alarmClock.Remembered();
    state.skip = m_alarmClock.Skipped();
    state.checkedUntil = m_alarmClock.Progress();
  }
  if (const std::optional<long> volume = m_ringing.VolumeToRestore()) state.volumeToRestore = static_cast<int>(*volume);
  // Kept from the ringing's start until Snooze, Stop, Exit or a log-off answers it; a kill leaves it.
  if (m_ringing.WindowUp()) {
    if (!m_ringingSince) m_ringingSince = m_clock.UtcNow();
  } else {
    m_ringingSince.reset();
  }
  state.ringingSince = m_ringingSince;
  if (state.snoozeUntil || state.ringingSince) state.playlists = m_ringing.Playlists();
  m_kept.Store(state);
}

void CMainFrame::SetSnooze(std::optional<UtcMs> until) {
  std::lock_guard snoozeLock(m_snoozeLock);
  m_snoozing = until.has_value();
  if (until) m_snoozeUntil = *until;
  // The minute thread's wait ends at the snooze's instant, not at the next minute.
  m_minuteWake.Raise();
}

bool CMainFrame::PlayerSettled() {
  if (fw::SameMessageQueued(m_hWnd, WM_PLAYER_RESULT)) return false;
  {
    std::lock_guard lock(m_resultsLock);
    if (!m_results.empty()) return false;
  }
  return !m_player || m_player->Drain(std::chrono::milliseconds(0));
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
    Carry(m_ringing.Snooze(m_clock.UtcNow()));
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
  Carry(m_ringing.Stop(keepWarm));
  if (!fw::SameMessageQueued(m_hWnd, WM_ALARM_DUE)) WarmUpIfDue();
}

void CMainFrame::EndSnooze() {
  const bool keepWarm = RingingWithinLead(m_clock.UtcNow()).has_value();
  Carry(m_ringing.SnoozeEnded(keepWarm));
}

LRESULT CMainFrame::OnPlayerResult(WPARAM, LPARAM) {
  std::deque<PlayerResult> results;
  {
    std::lock_guard lock(m_resultsLock);
    results.swap(m_results);
  }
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
    Carry(m_ringing.PlayerAnswered(result));
  }
  if (preflight && !fw::ClosePending()) RunPreflight();
  return 1;
}

void CMainFrame::StartRingingTimer(RingingTimer timer, std::int64_t delayMs, std::uint32_t token) {
  const int kind = static_cast<int>(timer);
  m_timerTokens[kind] = token;
  m_workers.Start([this, kind, delayMs, token] {
    // Waits in slices from one start, so a cancelled timer's worker ends within a slice and the
    // slices do not add up to more than the delay. Counted in awake time.
    const std::uint64_t start = m_clock.AwakeMilliseconds();
    for (;;) {
      if (m_timerTokens[kind] != token) return;
      const std::int64_t remaining = delayMs - static_cast<std::int64_t>(m_clock.AwakeMilliseconds() - start);
      if (remaining <= 0) break;
      if (!m_clock.Wait(std::min(std::chrono::milliseconds(remaining), kTimerSlice), m_stop)) return;
    }
    if (m_timerTokens[kind] == token) PostToFrame(WM_RINGING_TIMER, (static_cast<WPARAM>(kind) << 32) | token);
  });
}

LRESULT CMainFrame::OnRingingTimer(WPARAM timerAndToken, LPARAM) {
  const WPARAM kind = timerAndToken >> 32;
  if (kind >= static_cast<WPARAM>(kRingingTimerKinds)) return 1;
  const auto token = static_cast<std::uint32_t>(timerAndToken);
  // Input the system saw while the raw input did not reach us counts too.
  if (!m_rawInput && kind == static_cast<WPARAM>(RingingTimer::kQuiet) && m_ringing.Paused())
    Carry(m_ringing.Input(m_input.LastInputTick()));
  Carry(m_ringing.TimerFired(static_cast<RingingTimer>(kind), token, m_clock.TickCount()));
  // Ended unanswered, as at Stop: an alarm right behind it gets the player made ready.
  if (kind == static_cast<WPARAM>(RingingTimer::kUnanswered) && !m_ringing.WindowUp() &&
      !fw::SameMessageQueued(m_hWnd, WM_ALARM_DUE))
    WarmUpIfDue();
  return 1;
}

void CMainFrame::StartRampTicker(std::int64_t intervalMs, std::uint32_t token) {
  m_rampToken = token;
  m_workers.Start([this, intervalMs, token] {
    // Ticks keep to a schedule counted from the start, so the time each wake-up takes does not
    // add up; counted in awake time, so after a sleep mid-ramp the steps carry on where they stood.
    const std::uint64_t start = m_clock.AwakeMilliseconds();
    std::int64_t due = 0;
    while (m_rampToken == token) {
      due += intervalMs;
      const std::int64_t remaining = due - static_cast<std::int64_t>(m_clock.AwakeMilliseconds() - start);
      if (remaining > 0 && !m_clock.Wait(std::chrono::milliseconds(remaining), m_stop)) return;
      if (m_rampToken != token) return;
      PostToFrame(WM_RAMP_VOLUME, token);
    }
  });
}

LRESULT CMainFrame::OnRampTick(WPARAM token, LPARAM) {
  if (::GetCurrentThreadId() != m_ownerThreadId || token > 0xffffffffu) return 1;
  Carry(m_ringing.RampTick(static_cast<std::uint32_t>(token)));
  return 1;
}

void CMainFrame::WatchInput(bool on) {
  // Input reaches the ringing as it happens, even while another window has the focus.
  const DWORD flags = on ? RIDEV_INPUTSINK : RIDEV_REMOVE;
  RAWINPUTDEVICE devices[2] = {
      {kGenericDesktopPage, kMouseUsage, flags, on ? m_hWnd : nullptr},
      {kGenericDesktopPage, kKeyboardUsage, flags, on ? m_hWnd : nullptr},
  };
  // The first absolute report of a watch only says where the pointer is.
  m_lastAbsolute.reset();
  if (!on) {
    ++m_inputWatchId;
    if (m_rawInput) ::RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE));
    m_rawInput = false;
    return;
  }
  m_rawInput = ::RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE)) != FALSE;
  if (m_rawInput) return;
  // Without raw input, the system's last-input time is watched instead.
  const unsigned watchId = ++m_inputWatchId;
  m_workers.Start([this, watchId] { InputPollProc(watchId); });
}

void CMainFrame::InputPollProc(unsigned watchId) {
  DWORD seen = m_input.LastInputTick();
  while (m_inputWatchId == watchId) {
    if (!m_clock.Wait(kInputPoll, m_stop)) return;
    const DWORD latest = m_input.LastInputTick();
    // Tick counts wrap after 49.7 days; the difference stays right across the wrap.
    if (static_cast<std::int32_t>(latest - seen) > 0) {
      seen = latest;
      if (m_inputWatchId == watchId) PostToFrame(WM_USER_ACTIVE, watchId);
    }
  }
}

bool InputMadeByUser(const RAWINPUT& input, std::optional<POINT>& lastAbsolute) {
  if (input.header.dwType != RIM_TYPEMOUSE) return true;
  const RAWMOUSE& mouse = input.data.mouse;
  const bool pressed = mouse.usButtonFlags != 0;  // a button, or the wheel
  if (!(mouse.usFlags & MOUSE_MOVE_ABSOLUTE)) return pressed || mouse.lLastX != 0 || mouse.lLastY != 0;
  // An absolute report gives where the pointer is: it moved only when that differs from the last.
  const POINT at{mouse.lLastX, mouse.lLastY};
  const bool moved = lastAbsolute && (lastAbsolute->x != at.x || lastAbsolute->y != at.y);
  lastAbsolute = at;
  return pressed || moved;
}

LRESULT CMainFrame::OnInput(WPARAM, LPARAM input) {
  // A window appearing under the pointer brings a mouse report that moves nothing and presses
  // nothing (on an X server without a window manager, an absolute one): nobody touched anything,
  // and the music must not pause for it.
  RAWINPUT data{};
  if (!m_readRawInput(input, data) || InputMadeByUser(data, m_lastAbsolute))
    Carry(m_ringing.Input(m_clock.TickCount()));
  return Default();  // lets the system free the input's data
}

LRESULT CMainFrame::OnUserActive(WPARAM, LPARAM) {
  Carry(m_ringing.Input(m_clock.TickCount()));
  return 1;
}

void CMainFrame::EndPlayer(std::chrono::milliseconds limit) {
  Carry(m_ringing.Close());
  if (m_player) m_player->Shutdown(limit);
  m_player.reset();
  // The answers that came within the limit: a volume put back is forgotten only once the player
  // confirmed it; one still unconfirmed stays kept for the next start to put back. The ringing is
  // closed, so what it would do next is not carried out.
  std::deque<PlayerResult> results;
  {
    std::lock_guard lock(m_resultsLock);
    results.swap(m_results);
  }
  for (const PlayerResult& result : results) static_cast<void>(m_ringing.PlayerAnswered(result));
  KeepState();
}

LRESULT CMainFrame::OnEndSession(WPARAM ending, LPARAM) {
  // FALSE: the log-off was cancelled, and the program carries on.
  if (!ending || m_sessionEnded) return 0;
  // Once the log-off is answered the process may be ended at any instant: the ringing's end and
  // the player's last calls happen now, within a bound the system allows.
  m_sessionEnded = true;
  StopWorkers();
  EndPlayer(kPlayerLogOffLimit);
  {
    std::lock_guard trayLock(m_trayLock);
    m_tray.Uninstall();
  }
  // Not ended by the system after all, the program ends by itself.
  fw::CloseAfterModalLoops(m_hWnd);
  return 0;
}

// The warm start: a minute before a ringing the player is started, minimised and the playlist
// looked up, so that at the minute only the playing is left; and the computer stays awake.
std::optional<UtcMs> CMainFrame::RingingWithinLead(UtcMs now) {
  if (!m_options.alarmEnabled) return std::nullopt;
  std::lock_guard scheduleLock(m_scheduleLock);
  std::lock_guard snoozeLock(m_snoozeLock);
  const std::optional<UtcMs> next = m_alarmClock.NextRinging(m_schedule, Snooze(), now);
  if (!next || *next - kWarmStartLead > now) return std::nullopt;
  return next;
}

void CMainFrame::WarmUpIfDue() {
  if (fw::ClosePending() || m_stop.Stopped() || m_sessionEnded) return;
  const std::optional<UtcMs> at = RingingWithinLead(m_clock.UtcNow());
  if (m_warmFor && m_warmFor != at) {
    m_warmFor.reset();
    // Another ringing within the lead takes the player over as it is (made ready below for its
    // own playlist); only with none coming is the player let go.
    if (!at) Carry(m_ringing.WarmDropped());
  }
  // While one rings the player is the ringing's; its end makes the next ringing ready.
  if (!at || m_warmFor || m_ringing.CurrentPhase() == Ringing::Phase::kRinging) return;
  m_warmFor = at;
  // The playlist of the alarm that will ring is the one made ready.
  RingingOptions options = CurrentRingingOptions(PlaylistsOfRinging(AlarmsRingingAt(*at, m_clock.UtcNow())));
  m_warmForBelow = options.playlists.empty() || options.playlists.front() == m_options.PlaylistBelow();
  m_ringing.SetOptions(std::move(options));
  Carry(m_ringing.WarmStart());
}

LRESULT CMainFrame::OnWarmStart(WPARAM, LPARAM) {
  WarmUpIfDue();
  return 1;
}
