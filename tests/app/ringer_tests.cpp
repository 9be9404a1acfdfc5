// The ringer on its own: the actions of the ringing carried out against a recording host, sound
// and power, with time in the test's hands. No window and no player are made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Ringer.h"
#include "support/FakeClock.h"

namespace {

using Kind = RingingAction::Kind;

// Everything the ringer asks of the frame, the sound and the power, in one journal.
class RecordingHost final : public RingerHost {
 public:
  void SetDeadline(TimerService::Id id, std::uint64_t awakeAt) override {
    Note(L"deadline " + std::to_wstring(id) + L" at " + std::to_wstring(awakeAt));
  }
  void CancelDeadline(TimerService::Id id) override { Note(L"cancel " + std::to_wstring(id)); }
  // The request is noted before it is answered, so a refused one shows in the journal too.
  bool WatchRawInput(bool on) override {
    Note(on ? L"raw input on" : L"raw input off");
    return rawInput;
  }
  void PlayerAnswered() override { Note(L"player answered"); }
  void SetSnooze(std::optional<UtcMs> until) override {
    Note(L"snooze " + (until ? std::to_wstring(*until) : std::wstring(L"none")));
  }
  void KeepState() override { Note(L"keep"); }
  void ShowSnooze() override { Note(L"show snooze"); }
  void SnoozeMoved() override { Note(L"snooze moved"); }
  void Balloon(const std::wstring& text) override { Note(L"balloon " + text); }
  void TellUnanswered(int minutes) override { Note(L"unanswered " + std::to_wstring(minutes)); }
  void ShowWakeUp(bool snoozeEnabled) override { Note(snoozeEnabled ? L"wake up with snooze" : L"wake up"); }
  void CloseWakeUp() override { Note(L"close wake up"); }
  void ShowError(const std::wstring& text) override { Note(L"error " + text); }

  // Public because RecordingSound writes here as well: with one journal, the order between sound
  // and frame calls can be checked.
  void Note(const std::wstring& line) { journal.push_back(line); }
  // Leaves the journal empty, so each check sees just what happened since the one before.
  std::vector<std::wstring> Take() { return std::exchange(journal, {}); }

  std::vector<std::wstring> journal;
  // What WatchRawInput answers; false makes the ringer fall back to polling.
  bool rawInput = true;
};

class RecordingSound final : public AlarmSound {
 public:
  explicit RecordingSound(RecordingHost& host) : m_host(host) {}
  bool Start(unsigned volume) override {
    m_host.Note(L"sound start " + std::to_wstring(volume));
    return opens;
  }
  void SetVolume(unsigned volume) override { m_host.Note(L"sound volume " + std::to_wstring(volume)); }
  void Pause() override { m_host.Note(L"sound pause"); }
  void Resume() override { m_host.Note(L"sound resume"); }
  void Stop() override { m_host.Note(L"sound stop"); }
  // What Start answers; false stands for a sound that could not be opened.
  bool opens = true;

 private:
  // Not owned; the fixture declares the host before the sound, so it outlives it.
  RecordingHost& m_host;
};

// The other fields keep their defaults, so a test sets just those its kind of action needs.
RingingAction Action(Kind kind) {
  RingingAction action;
  action.kind = kind;
  return action;
}

std::wstring Id(TimerService::Id id) { return std::to_wstring(id); }

class RingerTest : public testing::Test {
 protected:
  RingerTest() {
    m_ringer.SetSound(m_sound);
    m_ringer.SetPower(m_power);
  }
  // The second argument is the point in awake time itself, not a delay from now.
  std::wstring Deadline(TimerService::Id id, std::uint64_t after) {
    return L"deadline " + Id(id) + L" at " + std::to_wstring(after);
  }

  FakeClock m_clock{LocalTimeOn(1, 7, 0)};
  FakeInput m_input;
  FakePower m_power;
  RecordingHost m_host;
  RecordingSound m_sound{m_host};
  // Declared last because it is built from the host, clock and input above it; it is also
  // destroyed first.
  Ringer m_ringer{m_host, m_clock, m_input};
};

TEST_F(RingerTest, ABatchIsKeptFirstShownNextAndOpensWindowsAndBoxesLast) {
  RingingAction error = Action(Kind::kError);
  error.text = L"iTunes could not play";
  RingingAction window = Action(Kind::kShowWindow);
  window.flag = true;
  RingingAction sound = Action(Kind::kSoundStart);
  sound.volume = 31;
  sound.text = L"iTunes did not start";
  RingingAction snooze = Action(Kind::kSnoozeChanged);
  snooze.snoozeUntil = 1234;
  RingingAction awake = Action(Kind::kKeepAwake);
  awake.flag = true;
  awake.volume = 1;
  // The batch is handed over nearly back to front, so the order in the journal is the ringer's
  // own. The snooze is set, kept and shown before any sound starts, and the window and the error
  // box come last, whatever their place in the batch.
  m_ringer.Carry({error, window, sound, snooze, awake});
  const std::vector<std::wstring> expected{L"snooze 1234",
                                           L"keep",
                                           L"show snooze",
                                           L"sound start 31",
                                           L"balloon iTunes did not start: playing the built-in alarm",
                                           L"snooze moved",
                                           L"wake up with snooze",
                                           L"error iTunes could not play"};
  EXPECT_EQ(expected, m_host.Take());
  // The power calls have a record of their own, so their place among the other steps is not
  // checked here.
  EXPECT_EQ(std::vector<bool>{true}, m_power.KeptAwake());
  EXPECT_EQ(std::vector<bool>{true}, m_power.DisplayKeptAwake());
  // No snooze in the batch: nothing shown of it; what is kept is still written.
  m_sound.opens = false;
  // The same start, now failing: the reason from the action stays at the front of the balloon, and
  // the ending says that nothing could be played.
  m_ringer.Carry({sound, Action(Kind::kCloseWindow)});
  EXPECT_EQ(
      (std::vector<std::wstring>{L"keep", L"sound start 31",
                                 L"balloon iTunes did not start, and no sound could be played", L"close wake up"}),
      m_host.Take());
}

TEST_F(RingerTest, TheRingingsTimersAreDeadlinesInAwakeTimeEachWithItsToken) {
  // Moves awake time off zero, to show that a deadline is now plus delay: 5000 + 10000 gives
  // 15000.
  m_clock.Advance(std::chrono::seconds(5));
  RingingAction quiet = Action(Kind::kArmTimer);
  quiet.timer = RingingTimer::kQuiet;
  quiet.delayMs = 10000;
  quiet.token = 7;
  m_ringer.Carry({quiet});
  // Each ringing timer has its own id, counted on from the first by its place in the enum.
  const TimerService::Id quietId = kRingingTimerFirst + static_cast<TimerService::Id>(RingingTimer::kQuiet);
  EXPECT_EQ((std::vector<std::wstring>{L"keep", Deadline(quietId, 15000)}), m_host.Take());
  EXPECT_EQ(7u, m_ringer.TimerToken(static_cast<int>(RingingTimer::kQuiet)));
  RingingAction cancel = Action(Kind::kCancelTimer);
  cancel.timer = RingingTimer::kQuiet;
  m_ringer.Carry({cancel});
  EXPECT_EQ((std::vector<std::wstring>{L"keep", L"cancel " + Id(quietId)}), m_host.Take());
  // Cancelling also clears the token, so 0 means that the timer is not armed.
  EXPECT_EQ(0u, m_ringer.TimerToken(static_cast<int>(RingingTimer::kQuiet)));
}

TEST_F(RingerTest, TheRampsStepsKeepToTheScheduleFromItsStart) {
  RingingAction start = Action(Kind::kRampStart);
  start.delayMs = 100;
  start.token = 3;
  m_ringer.Carry({start});
  EXPECT_EQ((std::vector<std::wstring>{L"keep", Deadline(kRampTimer, 100)}), m_host.Take());
  // A step that comes late does not push the ones after it.
  m_clock.Advance(std::chrono::milliseconds(130));
  m_ringer.DeadlineDue(kRampTimer);
  // Counted from the planned 100, not from the late 130, which would have given 230. Just the
  // front is compared, as the step may note more after setting its deadline.
  EXPECT_EQ(Deadline(kRampTimer, 200), m_host.Take().front());
  m_clock.Advance(std::chrono::milliseconds(70));
  m_ringer.DeadlineDue(kRampTimer);
  EXPECT_EQ(Deadline(kRampTimer, 300), m_host.Take().front());
  m_ringer.Carry({Action(Kind::kRampStop)});
  EXPECT_EQ((std::vector<std::wstring>{L"keep", L"cancel " + Id(kRampTimer)}), m_host.Take());
  m_ringer.DeadlineDue(kRampTimer);  // one that was already on its way
  EXPECT_TRUE(m_host.Take().empty()) << "a stopped ramp sets no further step";
}

TEST_F(RingerTest, WithoutRawInputTheLastInputIsLookedAtOnlyWhileTheRingingWatches) {
  RingingAction watch = Action(Kind::kWatchInput);
  watch.flag = true;
  m_ringer.Carry({watch});
  // The poll timer is cancelled at each change of the watch, even when it was not running, so no
  // old poll outlives the switch.
  EXPECT_EQ((std::vector<std::wstring>{L"keep", L"cancel " + Id(kInputPollTimer), L"raw input on"}), m_host.Take())
      << "raw input: nothing to poll";
  EXPECT_TRUE(m_ringer.WatchingRawInput());
  RingingAction unwatch = Action(Kind::kWatchInput);
  // The flag keeps its default here, which ends the watch.
  m_ringer.Carry({unwatch});
  EXPECT_EQ((std::vector<std::wstring>{L"keep", L"cancel " + Id(kInputPollTimer), L"raw input off"}), m_host.Take());

  m_host.rawInput = false;
  m_ringer.Carry({watch});
  EXPECT_EQ((std::vector<std::wstring>{L"keep", L"cancel " + Id(kInputPollTimer), L"raw input on",
                                       Deadline(kInputPollTimer, 250)}),
            m_host.Take());
  // Polling runs every 250 ms: the look at 250 sets the next one for 500.
  m_clock.Advance(std::chrono::milliseconds(250));
  m_ringer.DeadlineDue(kInputPollTimer);
  EXPECT_EQ(Deadline(kInputPollTimer, 500), m_host.Take().front()) << "the next look";
  m_ringer.Carry({unwatch});
  EXPECT_EQ((std::vector<std::wstring>{L"keep", L"cancel " + Id(kInputPollTimer)}), m_host.Take())
      << "raw input was never had: nothing to give back";
  m_ringer.DeadlineDue(kInputPollTimer);
  EXPECT_TRUE(m_host.Take().empty()) << "no look after the watch";
}

TEST_F(RingerTest, WithNoPlayerThereIsNothingToWaitFor) {
  EXPECT_TRUE(m_ringer.PlayerIdle());
  EXPECT_TRUE(m_ringer.TakeResults().empty());
  // With no player this has to return cleanly even with no time to wait.
  m_ringer.EndPlayer(std::chrono::milliseconds(0));
  EXPECT_EQ(L"keep", m_host.Take().back()) << "what the end leaves is kept";
}

}  // namespace
