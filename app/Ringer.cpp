// The ringing, carried out. The window thread never calls the player and never waits for it.
#include "app/Ringer.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::int64_t kInputPollMs = 250;

}  // namespace

Ringer::~Ringer() { LetGoOfPlayer(); }

void Ringer::LetGoOfPlayer() {
  if (m_player) m_player->Shutdown(std::chrono::milliseconds(0));
  m_player.reset();
}

PlayerThread& Ringer::Player() {
  if (!m_player) {
    // The sink runs on the player's threads: it only queues and has the frame told. It is not
    // called once the player has been shut down, which happens before the frame's window goes.
    m_player = std::make_unique<PlayerThread>(
        [this](const PlayerResult& result) {
          {
            std::lock_guard lock(m_resultsLock);
            m_results.push_back(result);
          }
          m_host.PlayerAnswered();
        },
        m_backends, m_playerDeadlines);
  }
  return *m_player;
}

void Ringer::Carry(const RingingActions& actions) {
  using Kind = RingingAction::Kind;
  // The player's thread gets its requests first: they never block, and it starts the music while
  // this thread makes the WAKE UP window (some tens of milliseconds).
  for (const RingingAction& action : actions)
    if (action.kind == Kind::kPlayer) Player().Submit(action.player);
  // Kept first: a kill in what follows must not lose the snooze or the volume to put back.
  bool snoozeChanged = false;
  for (const RingingAction& action : actions)
    if (action.kind == Kind::kSnoozeChanged) {
      m_host.SetSnooze(action.snoozeUntil);
      snoozeChanged = true;
    }
  m_host.KeepState();
  // Shown next: the tray says what was just kept.
  if (snoozeChanged) m_host.ShowSnooze();
  std::vector<std::wstring> errors;
  for (const RingingAction& action : actions) {
    switch (action.kind) {
      case Kind::kSoundStart: {
        const bool sounding = m_sound->Start(action.volume);
        m_host.Balloon(action.text + (sounding ? L": playing the built-in alarm" : L", and no sound could be played"));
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
        if (m_power) m_power->KeepAwake(action.flag, action.volume != 0);
        break;
      case Kind::kArmTimer: {
        // Counted in awake time: a sleep of the computer does not run the ringing's timers down.
        const int kind = static_cast<int>(action.timer);
        m_timerTokens[kind] = action.token;
        m_host.SetDeadline(
            kRingingTimerFirst + static_cast<TimerService::Id>(kind),
            m_clock.AwakeMilliseconds() + static_cast<std::uint64_t>(std::max<std::int64_t>(0, action.delayMs)));
        break;
      }
      case Kind::kCancelTimer:
        m_timerTokens[static_cast<int>(action.timer)] = 0;
        m_host.CancelDeadline(kRingingTimerFirst + static_cast<TimerService::Id>(action.timer));
        break;
      case Kind::kRampStart:
        StartRamp(action.delayMs, action.token);
        break;
      case Kind::kRampStop:
        m_rampToken = 0;
        m_host.CancelDeadline(kRampTimer);
        break;
      case Kind::kWatchInput:
        WatchInput(action.flag);
        break;
      case Kind::kError:
        errors.push_back(action.text);
        break;
      case Kind::kUnanswered:
        m_host.TellUnanswered(static_cast<int>(action.volume));
        break;
      case Kind::kPlayer:
      case Kind::kSnoozeChanged:
      case Kind::kShowWindow:
      case Kind::kCloseWindow:
        break;
    }
  }
  // A snooze of a minute is due before the next minute's check could make it ready.
  if (snoozeChanged) m_host.SnoozeMoved();
  // Windows last: on an X server without a window manager hiding a captioned window blocks for
  // about two seconds, and everything above must not wait for that.
  for (const RingingAction& action : actions) {
    if (action.kind == Kind::kShowWindow) m_host.ShowWakeUp(action.flag);
    if (action.kind == Kind::kCloseWindow) m_host.CloseWakeUp();
  }
  // Last: a box runs a modal loop, in which any handler may run.
  for (const std::wstring& error : errors) m_host.ShowError(error);
}

void Ringer::DeadlineDue(TimerService::Id id) {
  if (id == kRampTimer) {
    if (m_rampToken == 0) return;
    ++m_rampSteps;
    // The next step is set first: the step itself may end the ramp, which cancels it.
    m_host.SetDeadline(kRampTimer, m_rampStart + static_cast<std::uint64_t>((m_rampSteps + 1) * m_rampInterval));
    RampTick(m_rampToken);
  } else if (id == kInputPollTimer) {
    PollInput();
  } else if (id >= kRingingTimerFirst && id < kFrameTimerEnd) {
    const int kind = static_cast<int>(id - kRingingTimerFirst);
    RingingTimerFired(kind, m_timerTokens[kind]);
  }
}

void Ringer::RingingTimerFired(int kind, std::uint32_t token) {
  if (kind < 0 || kind >= kRingingTimerKinds) return;
  // Input the system saw while the raw input did not reach us counts too.
  if (!m_rawInput && kind == static_cast<int>(RingingTimer::kQuiet) && m_ringing.Paused())
    Carry(m_ringing.Input(m_input.LastInputTick()));
  Carry(m_ringing.TimerFired(static_cast<RingingTimer>(kind), token, m_clock.TickCount()));
}

void Ringer::StartRamp(std::int64_t intervalMs, std::uint32_t token) {
  // Steps keep to a schedule counted from the start, so the time each step takes does not add
  // up; counted in awake time, so after a sleep mid-ramp the steps carry on where they stood.
  m_rampToken = token;
  m_rampStart = m_clock.AwakeMilliseconds();
  m_rampInterval = std::max<std::int64_t>(1, intervalMs);
  m_rampSteps = 0;
  m_host.SetDeadline(kRampTimer, m_rampStart + static_cast<std::uint64_t>(m_rampInterval));
}

void Ringer::WatchInput(bool on) {
  // The first absolute report of a watch only says where the pointer is.
  m_lastAbsolute.reset();
  m_pollingInput = false;
  m_host.CancelDeadline(kInputPollTimer);
  if (!on) {
    if (m_rawInput) m_host.WatchRawInput(false);
    m_rawInput = false;
    return;
  }
  m_rawInput = m_host.WatchRawInput(true);
  if (m_rawInput) return;
  // Without raw input, the system's last-input time is looked at instead, a few times a second
  // and only while a ringing watches.
  m_pollingInput = true;
  m_inputSeen = m_input.LastInputTick();
  m_host.SetDeadline(kInputPollTimer, m_clock.AwakeMilliseconds() + kInputPollMs);
}

void Ringer::PollInput() {
  if (!m_pollingInput) return;
  m_host.SetDeadline(kInputPollTimer, m_clock.AwakeMilliseconds() + kInputPollMs);
  const DWORD latest = m_input.LastInputTick();
  // Tick counts wrap after 49.7 days; the difference stays right across the wrap.
  if (static_cast<std::int32_t>(latest - m_inputSeen) > 0) {
    m_inputSeen = latest;
    UserActive();
  }
}

void Ringer::RawInput(const RAWINPUT* report) {
  // A window appearing under the pointer brings a mouse report that moves nothing and presses
  // nothing (on an X server without a window manager, an absolute one): nobody touched anything,
  // and the music must not pause for it.
  if (!report || InputMadeByUser(*report, m_lastAbsolute)) UserActive();
}

std::deque<PlayerResult> Ringer::TakeResults() {
  std::deque<PlayerResult> results;
  std::lock_guard lock(m_resultsLock);
  results.swap(m_results);
  return results;
}

bool Ringer::PlayerIdle() {
  {
    std::lock_guard lock(m_resultsLock);
    if (!m_results.empty()) return false;
  }
  return !m_player || m_player->Drain(std::chrono::milliseconds(0));
}

void Ringer::EndPlayer(std::chrono::milliseconds limit) {
  Carry(m_ringing.Close());
  if (m_player) m_player->Shutdown(limit);
  m_player.reset();
  // The answers that came within the limit: a volume put back is forgotten only once the player
  // confirmed it; one still unconfirmed stays kept for the next start to put back. The ringing is
  // closed, so what it would do next is not carried out.
  for (const PlayerResult& result : TakeResults()) static_cast<void>(m_ringing.PlayerAnswered(result));
  m_host.KeepState();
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
