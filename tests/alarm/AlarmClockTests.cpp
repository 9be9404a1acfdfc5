// The alarm clock driven over simulated weeks: every minute checked while the computer is awake,
// none while it sleeps, and the clock set by hand, in a zone with daylight saving time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "alarm/AlarmClock.h"
#include "alarm/DateAlarms.h"
#include "alarm/WeekSchedule.h"
#include "alarm/ZoneRule.h"

namespace {

// The argument is the winter offset from UTC in minutes. Summer adds 60, so Central Europe goes
// from 60 to 120. kEastern takes its default, which NorthAmericanChanges reads as -300 in winter
// and -240 in summer.
const EuZone kCentralEurope(60);    // spring gap 2:00-3:00, autumn repeat 2:00-3:00
const EuZone kBritain(0);           // spring gap 1:00-2:00, autumn repeat 1:00-2:00
const NorthAmericaZone kEastern;    // spring gap 2:00-3:00, autumn repeat 1:00-2:00

// Bit n stands for weekday n as SYSTEMTIME counts them, with Sunday as 0. The weekdays are bits 1
// to 5: 0x02 + 0x04 + 0x08 + 0x10 + 0x20 = 0x3e. Adding Sunday's 0x01 and Saturday's 0x40 gives
// 0x7f.
constexpr std::uint8_t kSun = 0x01, kMon = 0x02, kSat = 0x40, kWeekdays = 0x3e, kEveryDay = 0x7f;

// A week starting on a Sunday; days count on from it (8 is the Monday a week later).
struct Week {
  int year, month, day;
};
// No change of the clocks lies near this week, so the offset from UTC stays constant here unless a
// case moves the zone itself. Day 1 is Monday, 14 December.
constexpr Week kDecember{2026, 12, 13};
constexpr Week kSpringChange{2027, 3, 28};    // the Sunday the clocks go forward in Europe
constexpr Week kAutumnChange{2027, 10, 31};   // the Sunday the clocks go back in Europe
constexpr Week kEasternSpring{2027, 3, 14};   // ... in North America
constexpr Week kEasternAutumn{2027, 11, 7};

// One action of a simulated week. It is a plain aggregate whose fields are read according to the
// kind: day, hour, minute, second and ms form a local time counted from the week's Sunday, while
// kAwakeFor and kSnoozeFor use minute as a length and leave day and hour at zero. The helpers
// below fill in the fields each kind needs; Simulation::Run carries the steps out.
struct Step {
  enum Kind {
    kAwakeUntil,  // checks at the start of every minute until then
    kAwakeFor,    // the same for so many real minutes: through a repeated hour too
    kSleepUntil,  // no checks; the resume checks at once
    kSetClock,    // the clock is set to then; the change checks at once
    kSwitchOff,
    kSwitchOn,
    kSnoozeFor,   // Snooze pressed now, for so many minutes
    kRestart,     // the program ends now and starts again then, with what it kept
    kSkipNext,    // Skip Next Alarm chosen
    kEditAlarms,  // the alarms saved anew in the dialog
    kMoveZone,    // the computer is taken to another zone: the instant stays, local time follows
    kKill,        // the program is ended with nothing written after its last check; it starts again then
    kPauseUntil,  // Pause Alarms Until the given day
  } kind;
  int day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  const ZoneRule* zone = nullptr;  // kMoveZone
  // kEditAlarms: the alarms saved (a fixed array keeps the step a plain value).
  std::array<AlarmEntry, 2> alarms{};
  // How many entries of the array count. Zero is a real value here: it saves an empty list of
  // alarms.
  std::size_t alarmCount = 0;
};
// Seconds and milliseconds matter when the next step depends on where in a minute the clock
// stands, such as a snooze pressed at 7:00:59.999.
Step AwakeUntil(int day, int hour, int minute, int second = 0, int ms = 0) {
  return {Step::kAwakeUntil, day, hour, minute, second, ms};
}
// The length goes into the minute field. A length is needed in the repeated autumn hour, because a
// local time there is converted to the first of its two instants, so AwakeUntil cannot name a
// moment in the second pass.
Step AwakeFor(int minutes) { return {Step::kAwakeFor, 0, 0, minutes}; }
Step SleepUntil(int day, int hour, int minute) { return {Step::kSleepUntil, day, hour, minute}; }
Step SetClock(int day, int hour, int minute, int second = 0) { return {Step::kSetClock, day, hour, minute, second}; }
Step SwitchOff() { return {Step::kSwitchOff}; }
Step SwitchOn() { return {Step::kSwitchOn}; }
Step SnoozeFor(int minutes) { return {Step::kSnoozeFor, 0, 0, minutes}; }
// The span between the current time and the given one passes with no checks at all, like a sleep,
// but the clock object is also replaced by a new one.
Step RestartAt(int day, int hour, int minute, int second = 0) { return {Step::kRestart, day, hour, minute, second}; }
Step SkipNext() { return {Step::kSkipNext}; }
// The step keeps a pointer, so the zone passed in must outlive it. The zone constants at the top
// of the file do, since they last as long as the program.
Step MoveZone(const ZoneRule& zone) {
  Step step{Step::kMoveZone};
  step.zone = &zone;
  return step;
}
// Run handles this kind with the same code as kRestart. What the clock hands over is whatever its
// last check left, whether or not the end was orderly.
Step KilledThenStartedAt(int day, int hour, int minute, int second = 0) {
  return {Step::kKill, day, hour, minute, second};
}
// The day is the first one on which alarms may ring again, not the last silent one: PauseUntil(3)
// lets Wednesday's alarm ring and silences Monday's and Tuesday's.
Step PauseUntil(int day) { return {Step::kPauseUntil, day}; }
// The count is clamped to the size of the array, so a list of more than two alarms is cut to its
// first two. An empty list gives a count of zero, which Run saves as no alarms.
Step EditAlarms(std::initializer_list<AlarmEntry> alarms) {
  Step step{Step::kEditAlarms};
  step.alarmCount = std::min(alarms.size(), step.alarms.size());
  std::copy_n(alarms.begin(), step.alarmCount, step.alarms.begin());
  return step;
}

// A row of the tables below: the scene, the steps to play, and what must come out. The three
// results are compared as a whole, so a ringing too many fails a case just as one too few does.
struct WeekCase {
  const char* name;
  const ZoneRule* zone;
  Week week;
  std::vector<AlarmEntry> alarms;
  // Only the time in this step is used. Its kind is never looked at, so the kAwakeUntil in the
  // tables merely fills the first field.
  Step start;  // the program starts here (its day, hour and minute; seconds below)
  // Added to the start as elapsed time. With 42, a start at 7:00 happens at 7:00:42, and the check
  // made there must still ring the alarm of 7:00.
  int startSecond;
  std::vector<Step> steps;
  // Written as "d1 07:05": the day counted from the week's Sunday, then the time of the check, not
  // of the alarm. An alarm of 7:00 that rings late at 7:05 therefore appears as 07:05.
  std::vector<std::string> rang;    // local day and time of each check that rang
  // Written as "7:00", without a day and without a leading zero, because it names the alarm's own
  // time and not the moment at which it was found missed.
  std::vector<std::string> missed;  // the alarm time of each occurrence found missed
  // True when at least one check reported that a pending snooze was given up. A snooze that rang
  // leaves this false.
  bool snoozeDropped;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in failure
// messages; without it the parameter would be shown as raw bytes.
void PrintTo(const WeekCase& c, std::ostream* os) { *os << c.name; }

// The system's zone as the program sees it: one object whose rule the user can change.
class MovableZone final : public ZoneRule {
 public:
  // Takes the address of the rule, so the rule must outlive this object.
  explicit MovableZone(const ZoneRule& rule) : m_rule(&rule) {}
  int OffsetMinutesAt(UtcMs instant) const override { return m_rule->OffsetMinutesAt(instant); }
  // Nobody is told of the change. The next question about an offset is answered by the new rule,
  // while instants already stored keep their value.
  void MoveTo(const ZoneRule& rule) { m_rule = &rule; }

 private:
  const ZoneRule* m_rule;
};

// Runs a case: a minute check at the first millisecond of every local minute while awake.
class Simulation {
 public:
  // m_zone is declared before m_clock, so it exists when the clock is built on it. The clock is
  // given this movable object and not the case's own rule; that is how a later MoveTo reaches it.
  explicit Simulation(const WeekCase& c) : m_case(c), m_zone(*c.zone), m_clock(std::make_unique<AlarmClock>(m_zone)) {
    m_alarms = c.alarms;
    m_schedule.Build(m_alarms);
    m_now = Instant(c.start) + c.startSecond * kMsPerSecond;
    // The program checks as soon as it starts, which is also what makes an alarm ring when its
    // minute has already begun. The schedule and m_now must be ready by then.
    Check();
  }

  // Plays the steps in order. Those that move the time, the system clock or the zone end with a
  // check or run through several. Those that stand for something the user chooses only change
  // state, and take effect at the next check.
  void Run() {
    for (const Step& step : m_case.steps) {
      switch (step.kind) {
        case Step::kAwakeUntil:
          // The time is converted with the zone in force now, so a step after kMoveZone is read as
          // local time in the new zone.
          AwakeTill(Instant(step));
          break;
        case Step::kAwakeFor:
          // Adds real minutes to the instant. From 2:30 in the first pass of the autumn hour, 60
          // minutes lead to 2:30 in the second pass.
          AwakeTill(m_now + step.minute * kMsPerMinute);
          break;
        case Step::kSleepUntil:
          // Any change of the clock while asleep goes unannounced.
          m_now = Instant(step);
          // The jump is one single check, whatever its length, and may also go backwards. The
          // clock then has only its last check to measure the step from, since ClockChanged is not
          // called here.
          Check();
          break;
        case Step::kSetClock: {
          // The change is announced with the clock's reading just before it.
          const UtcMs before = m_now;
          m_now = Instant(step);
          // The clock must learn of the change before the check, and from the exact old reading.
          // Set from 7:05:50 to 6:55:20 the step back is 10 minutes 30 seconds, and 7:00 rings
          // again; set to 6:56:00 it is 9 minutes 50 seconds, and 7:00 stays silent. Measuring
          // from the last check, at 7:05:00, would make the first step only 9 minutes 40 seconds.
          m_clock->ClockChanged(before, m_now);
          Check();
          break;
        }
        case Step::kMoveZone:
          // m_now is left alone: only its local reading changes. Moving from Central Europe to
          // Britain at 23:00 makes it 22:00 on the same evening.
          m_zone.MoveTo(*step.zone);
          Check();
          break;
        case Step::kSwitchOff:
          // Checks go on while the alarm is off, with the flag passed in. This is how the clock
          // moves past occurrences in that time, so that they neither ring nor count as missed
          // once the alarm is on again.
          m_enabled = false;
          break;
        case Step::kSwitchOn:
          m_enabled = true;
          break;
        case Step::kSnoozeFor:
          // The snooze counts from the present instant, to the millisecond, and replaces an
          // earlier one that is still pending.
          m_snooze.until = SnoozeUntil(m_now, step.minute);
          break;
        case Step::kRestart:
        case Step::kKill: {
          // Only what the program keeps survives: the snooze, what rang, the skip, how far it
          // had checked. Killed, it kept what its last check wrote; ended, the same.
          const std::vector<UtcMs> remembered = m_clock->Remembered();
          const std::optional<SkippedOccurrence> skip = m_clock->Skipped();
          const std::optional<UtcMs> progress = m_clock->Progress();
          const std::optional<std::int64_t> pause = m_clock->PausedUntil();
          m_now = Instant(step);
          // The remembered ringings, the skip, the progress and the pause were copied out above
          // because this line destroys the clock that held them. m_snooze, m_enabled and m_alarms
          // belong to the simulation and so carry over by themselves.
          m_clock = std::make_unique<AlarmClock>(m_zone);
          m_clock->Restore(remembered, skip, m_now);
          // The progress lets the first check look back over the time the program was away. Ended
          // at 6:58 and started at 7:03, the clock finds 7:00 three minutes late and rings it.
          if (progress) m_clock->RestoreProgress(*progress, m_now);
          // A skip is kept only while the schedule still contains its alarm on its day; this
          // repeats at the start what saving the alarms does.
          m_clock->DropSkipUnlessIn(m_schedule);
          m_clock->PauseUntil(pause);
          // This must follow the restoring. A check on the bare new clock would ring the present
          // minute again even if it had rung before the restart, and would know of no skip or
          // pause.
          Check();
          break;
        }
        case Step::kPauseUntil:
          // The pause is a local day number, not an instant, so it means the same date whichever
          // zone the computer is in.
          m_clock->PauseUntil(DaysFromCivil(m_case.week.year, m_case.week.month, m_case.week.day) + step.day);
          break;
        case Step::kSkipNext:
          // The command is a toggle: with a skip set, it takes the skip back. With none set and no
          // alarm ahead, SkipTarget gives nothing and the step does nothing.
          if (m_clock->Skipped())
            m_clock->ClearSkip();
          else if (const auto target = m_clock->SkipTarget(m_schedule, m_now))
            m_clock->Skip(*target);
          break;
        case Step::kEditAlarms:
          // The list is replaced as a whole, then the schedule is rebuilt from it, and only then
          // is the skip tested against the new schedule. Deleting a skipped alarm and adding it
          // back takes two such steps, and the skip is already gone after the first.
          m_alarms.assign(step.alarms.begin(), step.alarms.begin() + static_cast<std::ptrdiff_t>(step.alarmCount));
          m_schedule.Build(m_alarms);
          m_clock->DropSkipUnlessIn(m_schedule);
          break;
      }
    }
  }

  // What the run produced, in the order of the checks, for the test to compare with the case.
  std::vector<std::string> m_rang, m_missed;
  bool m_snoozeDropped = false;

 private:
  // Turns a step's local time into an instant. FromLocal settles the hours that exist twice or not
  // at all, and works on the whole minute; seconds and milliseconds are added afterwards as
  // elapsed time. In Central Europe, day 1 at 7:00 of the December week is 14 December, 6:00 UTC.
  UtcMs Instant(const Step& at) const {
    const std::int64_t day = DaysFromCivil(m_case.week.year, m_case.week.month, m_case.week.day) + at.day;
    return FromLocal(m_zone, day * kMsPerDay + at.hour * kMsPerHour + at.minute * kMsPerMinute) +
           at.second * kMsPerSecond + at.ms;
  }

  // Walks from one local minute start to the next and checks at each, up to and including the end.
  // It then leaves the time standing at the end, which need not be the start of a minute.
  void AwakeTill(UtcMs end) {
    for (;;) {
      // The distance to the next minute is between 1 and 60,000 milliseconds. From 7:00:42 it is
      // 18 seconds. Exactly on a minute it is a full one, so a minute that an earlier step has
      // already checked at its start is not checked there again.
      const UtcMs next = m_now + (kMsPerMinute - MsIntoLocalMinute(m_zone, m_now));
      // Strictly greater, so an end that falls on a minute start is still checked: AwakeUntil(1,
      // 7, 0) includes the check of 7:00.
      if (next > end) break;
      m_now = next;
      Check();
    }
    // No check is made here. AwakeUntil(1, 7, 0, 59, 999) made its last check at 7:00:00 and only
    // moves the time on for the next step.
    m_now = end;
  }

  std::string Local(UtcMs instant) const {
    // From here on the number is a local reading, in milliseconds since 1970 as the wall clock
    // shows them. Dividing by the length of a day therefore gives the local date, also close to
    // midnight, when the date in UTC can differ.
    const std::int64_t wall = ToWallMs(m_zone, instant);
    const std::int64_t weekStart = DaysFromCivil(m_case.week.year, m_case.week.month, m_case.week.day);
    const SYSTEMTIME t = FromWallMs(wall);
    char text[32];
    std::snprintf(text, sizeof text, "d%d %02d:%02d", static_cast<int>(wall / kMsPerDay - weekStart), t.wHour,
                  t.wMinute);
    return text;
  }

  // Does what the program around the clock would do with a check's result: it notes the ringing
  // and updates the snooze. The clock receives the snooze as an argument, so clearing it is left
  // to the caller.
  void Check() {
    const DueCheck due = m_clock->TakeDueAlarm(m_schedule, m_snooze, m_enabled, m_now);
    if (due.ring) {
      m_rang.push_back(Local(m_now));
      // Without this the same snooze would be passed to the next check again. It is cleared for an
      // alarm's ringing as well, not just for the snooze's own.
      m_snooze.until.reset();  // a ringing consumes the snooze
    }
    // One check can find several occurrences missed: the clock set from 6:30 to 9:30 gives both
    // 7:00 and 8:00. Ringing and missing can also come together, as when a start at 7:25 rings
    // 7:20 and reports 7:00.
    for (const Occurrence& missed : due.missed) {
      char text[16];
      std::snprintf(text, sizeof text, "%d:%02d", missed.alarm.Hour(), missed.alarm.Minute());
      m_missed.push_back(text);
    }
    // The snooze was found too late to ring. Clearing it keeps later checks from finding the same
    // one again.
    if (due.dropSnooze) {
      m_snooze.until.reset();
      m_snoozeDropped = true;
    }
  }

  // A reference, so the case must outlive the simulation. The parameter held by GoogleTest does.
  const WeekCase& m_case;
  // Must stay above m_clock: members are built in the order they are declared, and the clock's
  // constructor is given this one.
  MovableZone m_zone;
  std::vector<AlarmEntry> m_alarms;
  WeekSchedule m_schedule;
  std::unique_ptr<AlarmClock> m_clock;
  // Kept outside the clock, so it survives a restart without being handed over.
  SnoozeState m_snooze;
  bool m_enabled = true;
  UtcMs m_now = 0;
};

// An empty fixture; it only carries the case to the test. The tables below instantiate it with
// their own prefixes: Table, Dated and Paused.
class SimulatedWeeks : public testing::TestWithParam<WeekCase> {};

// The missed list and the dropped snooze are compared in each case, also where none is expected. A
// case thus proves as well that nothing was reported that should have passed silently.
TEST_P(SimulatedWeeks, EachOccurrenceRingsOnceOnItsMinute) {
  const WeekCase& c = GetParam();
  Simulation simulation(c);
  simulation.Run();
  EXPECT_EQ(c.rang, simulation.m_rang);
  EXPECT_EQ(c.missed, simulation.m_missed);
  EXPECT_EQ(c.snoozeDropped, simulation.m_snoozeDropped);
}

// A weekly alarm that is switched on; the last argument is its on mark.
AlarmEntry On(int hour, int minute, std::uint8_t days) { return AlarmEntry(hour, minute, days, true); }

// Sets the fields directly to get a record that no valid time could give. The time is 0x7ff = 2047
// = 31 * 64 + 63, the hour above the lowest six bits and the minute within them. The days have all
// eight bits set, one more than there are weekdays. Such an alarm must neither ring nor disturb
// the one beside it.
AlarmEntry Corrupt() {
  AlarmEntry entry;
  entry.m_time = 0xffff & 0x7ff;  // as decoded from the time word 0xFFFF: 31:63
  entry.m_days = 0xff;
  return entry;
}

using S = std::vector<std::string>;

// An alarm may ring up to ten minutes late. Slept through until 7:10, 7:00 rings as "d1 07:10";
// until 7:30 it is missed as "7:00". A snooze follows the same limit, but a late one is dropped
// and not listed as missed. Some expected times seem to run backwards: a snooze of 9 minutes
// pressed at 2:55 before the autumn change rings at "d0 02:04", which is in the second pass of
// that hour. The function at the end gives each test its case's name, so names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, SimulatedWeeks,
    testing::Values(
        WeekCase{"first_alarm_a_week_later_after_the_last_was_switched_off",
                 &kCentralEurope, kDecember, {On(7, 0, kMon), On(22, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 21, 0), SwitchOff(), AwakeUntil(1, 23, 0), SwitchOn(), AwakeUntil(8, 23, 59)},
                 S{"d1 07:00", "d8 07:00", "d8 22:00"}, S{}, false},
        WeekCase{"first_alarm_a_week_later_after_the_last_was_slept_through",
                 &kCentralEurope, kDecember, {On(7, 0, kMon), On(22, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 21, 50), SleepUntil(2, 6, 0), AwakeUntil(8, 23, 59)},
                 S{"d1 07:00", "d8 07:00", "d8 22:00"}, S{"22:00"}, false},
        WeekCase{"days_last_alarm_missed_then_the_next_week",
                 &kCentralEurope, kDecember, {On(7, 0, kMon), On(12, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 11, 50), SleepUntil(1, 13, 0), AwakeUntil(8, 23, 59)},
                 S{"d1 07:00", "d8 07:00", "d8 12:00"}, S{"12:00"}, false},
        WeekCase{"corrupt_record_beside_a_real_one",
                 &kCentralEurope, kDecember, {Corrupt(), On(7, 0, kMon)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(15, 23, 59)}, S{"d1 07:00", "d8 07:00", "d15 07:00"}, S{}, false},
        WeekCase{"asleep_650_to_705_rings_late",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 6, 50), SleepUntil(1, 7, 5), AwakeUntil(2, 8, 0)},
                 S{"d1 07:05", "d2 07:00"}, S{}, false},
        WeekCase{"asleep_650_to_730_missed_with_balloon",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 6, 50), SleepUntil(1, 7, 30), AwakeUntil(2, 8, 0)},
                 S{"d2 07:00"}, S{"7:00"}, false},
        WeekCase{"ten_minutes_late_still_rings",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 6, 50), SleepUntil(1, 7, 10), SleepUntil(1, 7, 11)},
                 S{"d1 07:10"}, S{}, false},
        WeekCase{"snooze_missed_is_dropped_not_rung_a_day_later",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 7, 5), SnoozeFor(7), AwakeUntil(1, 7, 6), SleepUntil(1, 7, 40),
                  AwakeUntil(3, 8, 0)},
                 S{"d1 07:00"}, S{}, true},
        WeekCase{"snooze_rings_on_its_minute_after_midnight",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 23, 50}, 0,
                 {SnoozeFor(15), AwakeUntil(3, 0, 0)}, S{"d2 00:05"}, S{}, false},
        WeekCase{"alarm_off_across_an_occurrence_skips_it_silently",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {SwitchOff(), AwakeUntil(1, 8, 0), SwitchOn(), AwakeUntil(2, 8, 0)}, S{"d2 07:00"}, S{}, false},
        WeekCase{"snooze_passed_while_off_is_dropped",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 7, 30}, 0,
                 {SnoozeFor(7), SwitchOff(), AwakeUntil(1, 8, 0), SwitchOn(), AwakeUntil(2, 8, 0)},
                 S{}, S{}, true},
        WeekCase{"spring_gap_one_alarm_rings_at_the_gaps_end",
                 &kCentralEurope, kSpringChange, {On(2, 30, kEveryDay)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(1, 23, 59)}, S{"d0 03:00", "d1 02:30"}, S{}, false},
        WeekCase{"spring_gap_two_alarms",
                 &kCentralEurope, kSpringChange, {On(2, 30, kSun), On(6, 0, kSun)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(0, 23, 59)}, S{"d0 03:00", "d0 06:00"}, S{}, false},
        WeekCase{"spring_gap_alarm_and_one_at_the_gaps_end_ring_once",
                 &kCentralEurope, kSpringChange, {On(2, 30, kSun), On(3, 0, kSun)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(0, 23, 59)}, S{"d0 03:00"}, S{}, false},
        WeekCase{"autumn_repeat_one_alarm_rings_once",
                 &kCentralEurope, kAutumnChange, {On(2, 30, kEveryDay)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(1, 23, 59)}, S{"d0 02:30", "d1 02:30"}, S{}, false},
        WeekCase{"autumn_repeat_two_alarms_ring_once_each",
                 &kCentralEurope, kAutumnChange, {On(2, 30, kSun), On(2, 45, kSun)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(0, 23, 59)}, S{"d0 02:30", "d0 02:45"}, S{}, false},
        WeekCase{"autumn_repeat_half_past_one_in_britain",
                 &kBritain, kAutumnChange, {On(1, 30, kSun)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(0, 23, 59)}, S{"d0 01:30"}, S{}, false},
        WeekCase{"clock_set_forward_three_hours_misses_not_bursts",
                 &kCentralEurope, kDecember, {On(7, 0, kMon), On(8, 0, kMon), On(10, 0, kMon)},
                 {Step::kAwakeUntil, 1, 6, 0}, 0, {AwakeUntil(1, 6, 30), SetClock(1, 9, 30), AwakeUntil(1, 12, 0)},
                 S{"d1 10:00"}, S{"7:00", "8:00"}, false},
        WeekCase{"clock_set_forward_a_few_minutes_rings_late",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 6, 55), SetClock(1, 7, 5), AwakeUntil(1, 12, 0)}, S{"d1 07:05"}, S{}, false},
        WeekCase{"clock_set_back_five_minutes_never_rings_twice",
                 &kCentralEurope, kDecember, {On(7, 0, kMon), On(7, 45, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 7, 3), SetClock(1, 6, 58), AwakeUntil(1, 9, 0)}, S{"d1 07:00", "d1 07:45"}, S{},
                 false},
        WeekCase{"clock_set_back_ten_minutes_never_rings_twice",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 7, 5), SetClock(1, 6, 55), AwakeUntil(1, 9, 0)}, S{"d1 07:00"}, S{}, false},
        WeekCase{"clock_set_back_an_hour_rings_the_hour_it_gives_back",
                 &kCentralEurope, kDecember, {On(7, 0, kMon), On(7, 45, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 7, 30), SetClock(1, 6, 30), AwakeUntil(1, 9, 0)},
                 S{"d1 07:00", "d1 07:00", "d1 07:45"}, S{}, false},
        WeekCase{"clock_a_day_ahead_rang_then_put_right_rings_the_real_day",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 2, 6, 0}, 0,
                 {AwakeUntil(2, 7, 30), SetClock(1, 7, 30), AwakeUntil(2, 8, 0)}, S{"d2 07:00", "d2 07:00"}, S{},
                 false},
        WeekCase{"restart_after_a_day_ahead_clock_was_put_right_rings_the_real_day",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 2, 6, 0}, 0,
                 {AwakeUntil(2, 7, 5), RestartAt(1, 7, 10), AwakeUntil(2, 8, 0)}, S{"d2 07:00", "d2 07:00"}, S{},
                 false},
        WeekCase{"clock_a_day_ahead_then_put_right_silences_nothing",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 6, 30), SetClock(2, 6, 30), AwakeUntil(2, 6, 40), SetClock(1, 6, 40),
                  AwakeUntil(2, 8, 0)},
                 S{"d1 07:00", "d2 07:00"}, S{"7:00"}, false},
        WeekCase{"two_alarms_in_one_minute_ring_once",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays), On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 8, 0)}, S{"d1 07:00"}, S{}, false},
        WeekCase{"start_within_the_alarms_minute_rings_it",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 7, 0}, 42,
                 {AwakeUntil(1, 8, 0)}, S{"d1 07:00"}, S{}, false},
        WeekCase{"start_after_the_alarms_minute_does_not",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 7, 1}, 0,
                 {AwakeUntil(1, 8, 0)}, S{}, S{}, false},

        // The snooze is an instant: the changes of the clocks move nothing.
        WeekCase{"snooze_pressed_in_the_repeated_hour_rings_minutes_later",
                 &kCentralEurope, kAutumnChange, {On(7, 0, kMon)}, {Step::kAwakeUntil, 0, 1, 0}, 0,
                 {AwakeUntil(0, 2, 30), AwakeFor(60), SnoozeFor(7), AwakeUntil(1, 6, 0)}, S{"d0 02:37"}, S{}, false},
        WeekCase{"snooze_pressed_before_the_autumn_change_rings_in_the_repeat",
                 &kCentralEurope, kAutumnChange, {On(7, 0, kMon)}, {Step::kAwakeUntil, 0, 1, 0}, 0,
                 {AwakeUntil(0, 2, 55), SnoozeFor(9), AwakeUntil(1, 6, 0)}, S{"d0 02:04"}, S{}, false},
        WeekCase{"snooze_pressed_before_the_spring_gap_rings_after_it",
                 &kCentralEurope, kSpringChange, {On(7, 0, kMon)}, {Step::kAwakeUntil, 0, 1, 0}, 0,
                 {AwakeUntil(0, 1, 55), SnoozeFor(9), AwakeUntil(1, 6, 0)}, S{"d0 03:04"}, S{}, false},
        WeekCase{"eastern_snooze_pressed_in_the_repeated_hour_rings_minutes_later",
                 &kEastern, kEasternAutumn, {On(7, 0, kMon)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(0, 1, 30), AwakeFor(60), SnoozeFor(7), AwakeUntil(1, 6, 0)}, S{"d0 01:37"}, S{}, false},
        WeekCase{"eastern_snooze_pressed_before_the_autumn_change_rings_in_the_repeat",
                 &kEastern, kEasternAutumn, {On(7, 0, kMon)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(0, 1, 55), SnoozeFor(9), AwakeUntil(1, 6, 0)}, S{"d0 01:04"}, S{}, false},
        WeekCase{"eastern_snooze_pressed_before_the_spring_gap_rings_after_it",
                 &kEastern, kEasternSpring, {On(7, 0, kMon)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(0, 1, 55), SnoozeFor(9), AwakeUntil(1, 6, 0)}, S{"d0 03:04"}, S{}, false},
        WeekCase{"eastern_spring_gap_alarm_rings_at_the_gaps_end",
                 &kEastern, kEasternSpring, {On(2, 30, kSun)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(0, 23, 59)}, S{"d0 03:00"}, S{}, false},
        WeekCase{"one_minute_snooze_pressed_at_the_end_of_a_minute_rings_a_minute_on",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 59}, 0,
                 {AwakeUntil(1, 7, 0, 59, 999), SnoozeFor(1), AwakeUntil(2, 8, 0)}, S{"d1 07:00", "d1 07:02"}, S{},
                 false},
        WeekCase{"one_minute_snooze_pressed_at_the_start_of_a_minute",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 59}, 0,
                 {AwakeUntil(1, 7, 0), SnoozeFor(1), AwakeUntil(2, 8, 0)}, S{"d1 07:00", "d1 07:01"}, S{}, false},

        // A restart at each point of a ringing: nothing that rang rings again, a pending snooze
        // rings at its instant unless it is found more than ten minutes late.
        WeekCase{"restart_within_the_minute_that_rang_rings_nothing",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 59}, 0,
                 {AwakeUntil(1, 7, 0, 30), RestartAt(1, 7, 0, 50), AwakeUntil(1, 8, 0)}, S{"d1 07:00"}, S{}, false},
        WeekCase{"restart_while_snoozing_rings_the_snooze",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 59}, 0,
                 {AwakeUntil(1, 7, 1), SnoozeFor(7), AwakeUntil(1, 7, 3), RestartAt(1, 7, 4, 10), AwakeUntil(1, 9, 0)},
                 S{"d1 07:00", "d1 07:08"}, S{}, false},
        WeekCase{"restart_a_few_minutes_after_the_snooze_rings_it_late",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 59}, 0,
                 {AwakeUntil(1, 7, 1), SnoozeFor(7), AwakeUntil(1, 7, 3), RestartAt(1, 7, 15, 10), AwakeUntil(1, 9, 0)},
                 S{"d1 07:00", "d1 07:15"}, S{}, false},
        WeekCase{"restart_after_the_snooze_was_found_late_drops_it",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 59}, 0,
                 {AwakeUntil(1, 7, 1), SnoozeFor(7), AwakeUntil(1, 7, 3), RestartAt(1, 7, 30), AwakeUntil(1, 9, 0)},
                 S{"d1 07:00"}, S{}, true},
        WeekCase{"restart_after_the_snooze_rang_rings_nothing_again",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 59}, 0,
                 {AwakeUntil(1, 7, 1), SnoozeFor(7), AwakeUntil(1, 7, 8, 20), RestartAt(1, 7, 8, 40),
                  AwakeUntil(1, 9, 0)},
                 S{"d1 07:00", "d1 07:08"}, S{}, false},

        // Skip Next Alarm.
        WeekCase{"skip_silences_one_occurrence_and_is_not_missed",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {SkipNext(), SleepUntil(1, 9, 0), AwakeUntil(2, 8, 0)}, S{"d2 07:00"}, S{}, false},
        WeekCase{"skip_taken_back_rings",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {SkipNext(), AwakeUntil(1, 6, 30), SkipNext(), AwakeUntil(2, 8, 0)}, S{"d1 07:00", "d2 07:00"}, S{},
                 false},
        WeekCase{"skip_silences_every_alarm_of_its_minute",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays), On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {SkipNext(), AwakeUntil(2, 8, 0)}, S{"d2 07:00"}, S{}, false},
        WeekCase{"skip_kept_across_a_restart",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {SkipNext(), AwakeUntil(1, 6, 30), RestartAt(1, 6, 40), AwakeUntil(2, 8, 0)}, S{"d2 07:00"}, S{},
                 false},
        WeekCase{"skip_ends_once_its_occurrence_passed",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {SkipNext(), AwakeUntil(8, 8, 0)}, S{"d8 07:00"}, S{}, false},
        WeekCase{"skipped_then_clock_set_back_a_little_stays_silent",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {SkipNext(), AwakeUntil(1, 7, 3), SetClock(1, 6, 58), AwakeUntil(1, 8, 0)}, S{}, S{}, false},
        WeekCase{"skip_cleared_when_its_alarm_is_edited",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {SkipNext(), EditAlarms({On(7, 5, kWeekdays)}), AwakeUntil(2, 8, 0)}, S{"d1 07:05", "d2 07:05"}, S{},
                 false},
        WeekCase{"skip_cleared_when_its_alarm_is_deleted_and_added_back",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {SkipNext(), EditAlarms({}), EditAlarms({On(7, 0, kWeekdays)}), AwakeUntil(2, 8, 0)},
                 S{"d1 07:00", "d2 07:00"}, S{}, false},
        // A zone change with a skip set: the skip names its morning, not an instant.
        WeekCase{"skip_then_one_zone_west_still_skips_that_morning",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 0, 22, 0}, 0,
                 {SkipNext(), AwakeUntil(0, 23, 0), MoveZone(kBritain), AwakeUntil(2, 8, 0)}, S{"d2 07:00"}, S{},
                 false},
        WeekCase{"skip_then_one_zone_east_silences_no_other_alarm",
                 &kBritain, kDecember, {On(7, 0, kWeekdays), On(8, 0, kMon)}, {Step::kAwakeUntil, 0, 22, 0}, 0,
                 {SkipNext(), AwakeUntil(0, 23, 0), MoveZone(kCentralEurope), AwakeUntil(2, 6, 0)}, S{"d1 08:00"},
                 S{}, false},
        WeekCase{"skip_kept_across_a_restart_in_another_zone",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 0, 22, 0}, 0,
                 {SkipNext(), AwakeUntil(0, 23, 0), MoveZone(kBritain), RestartAt(1, 5, 0), AwakeUntil(2, 8, 0)},
                 S{"d2 07:00"}, S{}, false},

        // Killed (an update's restart, a crash, a power cut) at 6:58 and started again: the start
        // looks back from where checking had got.
        WeekCase{"killed_before_the_alarm_started_3_minutes_after_rings_late",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 50}, 0,
                 {AwakeUntil(1, 6, 58, 30), KilledThenStartedAt(1, 7, 3), AwakeUntil(1, 9, 0)}, S{"d1 07:03"}, S{},
                 false},
        WeekCase{"killed_before_the_alarm_started_9_minutes_after_rings_late",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 50}, 0,
                 {AwakeUntil(1, 6, 58, 30), KilledThenStartedAt(1, 7, 9), AwakeUntil(1, 9, 0)}, S{"d1 07:09"}, S{},
                 false},
        WeekCase{"killed_before_the_alarm_started_10_minutes_after_rings_late",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 50}, 0,
                 {AwakeUntil(1, 6, 58, 30), KilledThenStartedAt(1, 7, 10), AwakeUntil(1, 9, 0)}, S{"d1 07:10"}, S{},
                 false},
        WeekCase{"killed_before_the_alarm_started_11_minutes_after_is_missed",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 50}, 0,
                 {AwakeUntil(1, 6, 58, 30), KilledThenStartedAt(1, 7, 11), AwakeUntil(2, 8, 0)}, S{"d2 07:00"},
                 S{"7:00"}, false},
        WeekCase{"down_over_two_alarms_one_rings_late_one_is_missed",
                 &kCentralEurope, kDecember, {On(7, 0, kMon), On(7, 20, kMon)}, {Step::kAwakeUntil, 1, 6, 50}, 0,
                 {AwakeUntil(1, 6, 55), KilledThenStartedAt(1, 7, 25), AwakeUntil(1, 9, 0)}, S{"d1 07:25"},
                 S{"7:00"}, false},
        WeekCase{"killed_after_the_alarm_rang_started_within_the_window_rings_nothing_again",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 50}, 0,
                 {AwakeUntil(1, 7, 2), KilledThenStartedAt(1, 7, 5), AwakeUntil(1, 9, 0)}, S{"d1 07:00"}, S{}, false},
        WeekCase{"killed_while_switched_off_rings_nothing_of_that_time",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 50}, 0,
                 {AwakeUntil(1, 6, 59, 30), SwitchOff(), KilledThenStartedAt(1, 7, 4), SwitchOn(),
                  AwakeUntil(1, 9, 0)},
                 S{}, S{}, false},

        // A clock set back: the step is measured from the clock's reading before the change.
        WeekCase{"clock_set_back_just_over_ten_minutes_late_in_a_minute_rings_again",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 7, 5, 50), SetClock(1, 6, 55, 20), AwakeUntil(1, 9, 0)}, S{"d1 07:00", "d1 07:00"},
                 S{}, false},
        WeekCase{"clock_set_back_just_under_ten_minutes_late_in_a_minute_is_a_trim",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 7, 5, 50), SetClock(1, 6, 56, 0), AwakeUntil(1, 9, 0)}, S{"d1 07:00"}, S{}, false},
        WeekCase{"clock_set_back_during_sleep_measured_from_the_last_check",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 7, 20), SleepUntil(1, 6, 50), AwakeUntil(1, 9, 0)}, S{"d1 07:00", "d1 07:00"}, S{},
                 false},

        WeekCase{"skip_kept_when_another_alarm_is_edited",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays), On(9, 0, kSat)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {SkipNext(), EditAlarms({On(7, 0, kWeekdays), On(10, 0, kSat)}), AwakeUntil(2, 8, 0)},
                 S{"d2 07:00"}, S{}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A one-time alarm on the given day of a case's week.
AlarmEntry OnDate(int hour, int minute, Week week, int day) {
  // No weekday bits are set; the date alone decides the day. It is stored as the number of days
  // since 1 January 1970, so day 2 of the December week is 15 December 2026.
  AlarmEntry entry(hour, minute, 0, true);
  entry.m_date = static_cast<std::int32_t>(DaysFromCivil(week.year, week.month, week.day) + day);
  return entry;
}

// Alarms on a date: rung, missed, late, skipped and moved by the clocks like weekly ones, and only
// on their date.
INSTANTIATE_TEST_SUITE_P(
    Dated, SimulatedWeeks,
    testing::Values(
        WeekCase{"dated_rings_on_its_date_alone",
                 &kCentralEurope, kDecember, {OnDate(7, 0, kDecember, 2)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(15, 23, 59)}, S{"d2 07:00"}, S{}, false},
        WeekCase{"dated_beside_a_weekly_alarm_at_the_same_time",
                 &kCentralEurope, kDecember, {On(7, 0, kMon), OnDate(7, 0, kDecember, 3)}, {Step::kAwakeUntil, 0, 0, 0},
                 0, {AwakeUntil(8, 23, 59)}, S{"d1 07:00", "d3 07:00", "d8 07:00"}, S{}, false},
        WeekCase{"dated_three_weeks_on",
                 &kCentralEurope, kDecember, {OnDate(6, 15, kDecember, 20)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(27, 0, 0)}, S{"d20 06:15"}, S{}, false},
        WeekCase{"dated_in_the_spring_gap_rings_at_its_end",
                 &kCentralEurope, kSpringChange, {OnDate(2, 30, kSpringChange, 0)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(2, 0, 0)}, S{"d0 03:00"}, S{}, false},
        WeekCase{"dated_in_the_autumn_repeat_rings_once",
                 &kCentralEurope, kAutumnChange, {OnDate(2, 30, kAutumnChange, 0)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(2, 0, 0)}, S{"d0 02:30"}, S{}, false},
        WeekCase{"dated_slept_through_rings_late_within_the_window",
                 &kCentralEurope, kDecember, {OnDate(7, 0, kDecember, 2)}, {Step::kAwakeUntil, 2, 6, 0}, 0,
                 {AwakeUntil(2, 6, 50), SleepUntil(2, 7, 5), AwakeUntil(4, 0, 0)}, S{"d2 07:05"}, S{}, false},
        WeekCase{"dated_slept_through_beyond_the_window_is_missed",
                 &kCentralEurope, kDecember, {OnDate(7, 0, kDecember, 2)}, {Step::kAwakeUntil, 2, 6, 0}, 0,
                 {AwakeUntil(2, 6, 50), SleepUntil(2, 7, 30), AwakeUntil(10, 0, 0)}, S{}, S{"7:00"}, false},
        WeekCase{"dated_skipped_rings_nothing_and_the_weekly_one_after_it_rings",
                 &kCentralEurope, kDecember, {OnDate(7, 0, kDecember, 1), On(8, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0},
                 0, {SkipNext(), AwakeUntil(2, 0, 0)}, S{"d1 08:00"}, S{}, false},
        WeekCase{"dated_skipped_stays_skipped_across_a_restart",
                 &kCentralEurope, kDecember, {OnDate(7, 0, kDecember, 1)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {SkipNext(), AwakeUntil(1, 6, 30), RestartAt(1, 6, 40), AwakeUntil(3, 0, 0)}, S{}, S{}, false},
        WeekCase{"dated_due_while_the_program_was_down_rings_late",
                 &kCentralEurope, kDecember, {OnDate(7, 0, kDecember, 1)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 6, 55), RestartAt(1, 7, 4), AwakeUntil(3, 0, 0)}, S{"d1 07:04"}, S{}, false},
        // Once rung it is switched off (the frame writes that), so a clock set back a day brings
        // nothing round again.
        WeekCase{"dated_switched_off_after_ringing_stays_silent_when_the_clock_is_set_back",
                 &kCentralEurope, kDecember, {OnDate(7, 0, kDecember, 2)}, {Step::kAwakeUntil, 2, 6, 0}, 0,
                 {AwakeUntil(2, 8, 0), EditAlarms({SwitchedOff(OnDate(7, 0, kDecember, 2))}), SetClock(1, 8, 0),
                  AwakeUntil(2, 7, 30)},
                 S{"d2 07:00"}, S{}, false}),
    [](const testing::TestParamInfo<WeekCase>& info) { return std::string(info.param.name); });

// The holiday pause: everything before its date passes silently; its date's first alarm rings
// and ends it.
INSTANTIATE_TEST_SUITE_P(
    Paused, SimulatedWeeks,
    testing::Values(
        WeekCase{"pause_until_wednesday_silences_monday_and_tuesday",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {PauseUntil(3), AwakeUntil(4, 8, 0)}, S{"d3 07:00", "d4 07:00"}, S{}, false},
        WeekCase{"pause_kept_across_a_restart",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {PauseUntil(3), AwakeUntil(1, 8, 0), RestartAt(2, 6, 0), AwakeUntil(4, 8, 0)},
                 S{"d3 07:00", "d4 07:00"}, S{}, false},
        WeekCase{"paused_alarms_slept_through_are_not_missed",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {PauseUntil(3), SleepUntil(2, 9, 0), AwakeUntil(3, 8, 0)}, S{"d3 07:00"}, S{}, false},
        WeekCase{"the_clock_set_back_over_the_pauses_end_brings_no_pause_back",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {PauseUntil(2), AwakeUntil(2, 8, 0), SetClock(1, 6, 30), AwakeUntil(2, 8, 0)},
                 S{"d2 07:00", "d1 07:00", "d2 07:00"}, S{}, false},
        WeekCase{"the_clock_set_back_while_paused_stays_paused",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {PauseUntil(3), AwakeUntil(2, 8, 0), SetClock(1, 6, 30), AwakeUntil(3, 8, 0)}, S{"d3 07:00"}, S{},
                 false},
        WeekCase{"a_date_alarm_inside_the_pause_never_rings",
                 &kCentralEurope, kDecember, {OnDate(7, 0, kDecember, 2), On(9, 0, kWeekdays)},
                 {Step::kAwakeUntil, 1, 6, 0}, 0, {PauseUntil(3), AwakeUntil(3, 10, 0)}, S{"d3 09:00"}, S{}, false}),
    [](const testing::TestParamInfo<WeekCase>& info) { return std::string(info.param.name); });

// Asks the clock directly for what the table cannot show: the next alarm announced during a pause,
// and the exact check that reports the pause as ended.
TEST(AlarmClock, APauseMovesTheNextAlarmToItsDateAndEndsThere) {
  WeekSchedule schedule;
  schedule.Build({On(7, 0, kWeekdays)});
  AlarmClock clock(kCentralEurope);
  const std::int64_t sunday = DaysFromCivil(2026, 12, 13);
  // Converts a day counted from Sunday 13 December and a local time into an instant, as
  // Simulation::Instant does.
  const auto at = [&](int day, int hour, int minute) {
    return FromLocal(kCentralEurope, (sunday + day) * kMsPerDay + hour * kMsPerHour + minute * kMsPerMinute);
  };
  // The first check fixes where the clock has got to; the later ones look at the time since the
  // check before them.
  clock.TakeDueAlarm(schedule, {}, true, at(1, 6, 0));
  clock.PauseUntil(sunday + 17);  // a Wednesday more than a week on
  auto next = clock.NextAlarm(schedule, at(1, 6, 1));
  ASSERT_TRUE(next);
  // Day 17 is 30 December. The weekday alarms from 14 to 29 December are passed over, since
  // nothing before the pause's date is going to ring.
  EXPECT_EQ(at(17, 7, 0), next->at);
  // Skip Next Alarm acts on what would ring: the first alarm after the pause.
  ASSERT_TRUE(clock.SkipTarget(schedule, at(1, 6, 1)));
  EXPECT_EQ(at(17, 7, 0), clock.SkipTarget(schedule, at(1, 6, 1))->at);

  // This check covers more than two weeks in one step. The alarms in between were paused, so not
  // one of them may be reported as missed, although they are far beyond the ten minutes.
  DueCheck due = clock.TakeDueAlarm(schedule, {}, true, at(17, 6, 59));
  EXPECT_FALSE(due.ring);
  EXPECT_TRUE(due.missed.empty());
  EXPECT_FALSE(due.pauseEnded) << "the date has come, its first alarm not yet";
  EXPECT_TRUE(clock.PausedUntil());
  // The first ringing on the pause's date and the end of the pause are reported by the same check.
  due = clock.TakeDueAlarm(schedule, {}, true, at(17, 7, 0));
  EXPECT_TRUE(due.ring);
  EXPECT_TRUE(due.pauseEnded);
  EXPECT_FALSE(clock.PausedUntil());

  // A date with no alarm at all: the pause ends when the date is over.
  clock.PauseUntil(sunday + 20);  // a Saturday
  // Day 20 is 2 January, and the schedule has weekday alarms only. At 23:59 an alarm could still
  // have come that day, so the pause holds until the check at midnight.
  EXPECT_FALSE(clock.TakeDueAlarm(schedule, {}, true, at(20, 23, 59)).pauseEnded);
  EXPECT_TRUE(clock.TakeDueAlarm(schedule, {}, true, at(21, 0, 0)).pauseEnded);
}

// A date outside the coming week must be found too, although the search for weekly alarms repeats
// after seven days.
TEST(AlarmClock, ADateBeyondTheWeekIsTheNextAlarm) {
  WeekSchedule schedule;
  // 40 days after 13 December is 22 January 2027.
  const AlarmEntry dated = OnDate(9, 30, kDecember, 40);
  // The Monday alarm is switched off. It would come much sooner than the date, so the test also
  // shows that it is not counted.
  schedule.Build({dated, AlarmEntry(7, 0, kMon, false)});
  AlarmClock clock(kCentralEurope);
  const UtcMs now = FromLocal(kCentralEurope, DaysFromCivil(2026, 12, 13) * kMsPerDay);
  const auto next = clock.NextAlarm(schedule, now);
  ASSERT_TRUE(next);
  // The expected instant is built from the stored date itself: days times 24 plus 9 gives the
  // hours, and the 30 minutes are added to that.
  EXPECT_EQ(FromLocal(kCentralEurope, (dated.m_date * std::int64_t{24} + 9) * kMsPerHour + 30 * kMsPerMinute), next->at);
  EXPECT_EQ(dated, next->alarm);
  // Switched off, it is no alarm at all.
  schedule.Build({AlarmEntry(dated.Hour(), dated.Minute(), 0, false)});
  EXPECT_FALSE(clock.NextAlarm(schedule, now));
}

// Checks both directions: from an instant to its offset, exact to the millisecond around each
// change, and from a local reading back to an instant, including readings that exist twice or not
// at all.
TEST(ZoneRule, EuropeanChangesAndTheirReadings) {
  // 2027-03-28 1:00 UTC and 2027-10-31 1:00 UTC.
  const UtcMs spring = DaysFromCivil(2027, 3, 28) * kMsPerDay + kMsPerHour;
  const UtcMs autumn = DaysFromCivil(2027, 10, 31) * kMsPerDay + kMsPerHour;
  // The change belongs to the new offset: one millisecond before it the old one still holds, and
  // at the instant itself the new one does.
  EXPECT_EQ(60, kCentralEurope.OffsetMinutesAt(spring - 1));
  EXPECT_EQ(120, kCentralEurope.OffsetMinutesAt(spring));
  EXPECT_EQ(120, kCentralEurope.OffsetMinutesAt(autumn - 1));
  EXPECT_EQ(60, kCentralEurope.OffsetMinutesAt(autumn));

  // Midnight of the day, taken as a local reading. The same number is also midnight UTC when used
  // as an instant, and the expected values in the rows rely on that.
  const std::int64_t springDay = DaysFromCivil(2027, 3, 28) * kMsPerDay;
  const std::int64_t autumnDay = DaysFromCivil(2027, 10, 31) * kMsPerDay;
  struct Row {
    const char* what;
    // What a clock on the wall shows, in milliseconds since 1970, without regard to any offset.
    std::int64_t wall;
    UtcMs expected;
  };
  // Before the gap, 1:59 at an offset of 60 is 0:59 UTC. The missing 2:30 gives the instant of the
  // change, 1:00 UTC, which is also what 3:00 gives. In autumn, 2:30 is taken with the summer
  // offset of 120, so it is 0:30 UTC, half an hour before the change. 3:00 is at 60 again: 2:00
  // UTC, an hour after the change.
  const Row rows[] = {
      {"before the gap", springDay + kMsPerHour + 59 * kMsPerMinute, springDay + 59 * kMsPerMinute},
      {"in the gap: its end", springDay + 2 * kMsPerHour + 30 * kMsPerMinute, spring},
      {"the gap's end", springDay + 3 * kMsPerHour, spring},
      {"repeated: the first instant", autumnDay + 2 * kMsPerHour + 30 * kMsPerMinute, autumn - 30 * kMsPerMinute},
      {"after the repeat", autumnDay + 3 * kMsPerHour, autumn + kMsPerHour},
  };
  // The trace adds the row's text to a failure, since the line number is the same for all rows.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.expected, FromLocal(kCentralEurope, row.wall));
  }
}

// Splits a local reading into calendar fields and puts it together again. No zone is involved.
TEST(ZoneRule, CivilReadingsRoundTrip) {
  const SYSTEMTIME t = FromWallMs(DaysFromCivil(2026, 12, 15) * kMsPerDay + 7 * kMsPerHour + 5 * kMsPerMinute + 9);
  EXPECT_EQ(2026, t.wYear);
  EXPECT_EQ(12, t.wMonth);
  EXPECT_EQ(15, t.wDay);
  EXPECT_EQ(2, t.wDayOfWeek);  // a Tuesday
  EXPECT_EQ(7, t.wHour);
  EXPECT_EQ(5, t.wMinute);
  EXPECT_EQ(9, t.wMilliseconds);
  // WallMs is the inverse of FromWallMs, and the 9 milliseconds show that nothing is rounded on
  // the way.
  EXPECT_EQ(DaysFromCivil(2026, 12, 15) * kMsPerDay + 7 * kMsPerHour + 5 * kMsPerMinute + 9, WallMs(t));
  // Before 1970 and across a leap day.
  EXPECT_EQ(-1, DaysFromCivil(1969, 12, 31));
  // 2028 is a leap year, so 29 February lies between the two dates and they are two days apart,
  // not one.
  EXPECT_EQ(DaysFromCivil(2028, 3, 1) - 2, DaysFromCivil(2028, 2, 28));
}

// The next alarm depends on what has been checked, not just on the time asked about: an occurrence
// stays ahead until a check has covered its minute.
TEST(AlarmClock, NextOccurrenceFollowsTheChecks) {
  WeekSchedule schedule;
  // The corrupt record is in the schedule so that none of the answers below may come from it.
  schedule.Build({On(7, 0, kMon), On(12, 0, kMon), Corrupt()});
  AlarmClock clock(kCentralEurope);
  const std::int64_t monday = (DaysFromCivil(2026, 12, 14)) * kMsPerDay;
  const auto at = [&](int hour, int minute) { return FromLocal(kCentralEurope, monday + hour * kMsPerHour + minute * kMsPerMinute); };

  // Before the first check the interval starts at the current minute: 7:00 is still ahead at 7:00:30.
  auto next = clock.NextAlarm(schedule, at(7, 0) + 30 * kMsPerSecond);
  ASSERT_TRUE(next);
  EXPECT_EQ(at(7, 0), next->at);
  // This check covers the minute of 7:00. From here on the alarm of 7:00 lies behind, and 12:00 is
  // next.
  clock.TakeDueAlarm(schedule, {}, true, at(7, 0) + 30 * kMsPerSecond);
  next = clock.NextAlarm(schedule, at(7, 1));
  ASSERT_TRUE(next);
  EXPECT_EQ(at(12, 0), next->at);
  // The occurrence carries its local date and time besides the instant, ready to be shown to the
  // user.
  EXPECT_EQ(12, next->named.wHour);
  clock.TakeDueAlarm(schedule, {}, true, at(12, 0));
  next = clock.NextAlarm(schedule, at(12, 1));
  ASSERT_TRUE(next);
  // With both of Monday's alarms past, the search goes round to the following week. Adding seven
  // times a day's length is exact here because no change of the clocks falls between the two
  // Mondays.
  EXPECT_EQ(at(7, 0) + 7 * kMsPerDay, next->at) << "the same Monday a week on";

  // A snooze is its instant, named by the local time there; the earlier of the two rings first.
  const SnoozeState snooze{SnoozeUntil(at(23, 55) + 20 * kMsPerSecond, 10)};
  // Moves the clock's checking on to 23:55, past both alarms of the day.
  clock.TakeDueAlarm(schedule, {}, true, at(23, 55));
  const auto snoozeNext = clock.NextSnooze(snooze, at(23, 55));
  ASSERT_TRUE(snoozeNext);
  // Pressed at 23:55:20 for 10 minutes, the snooze falls at 0:05:20 on Tuesday. The 20 seconds are
  // kept; the snooze is not moved to the start of a minute.
  EXPECT_EQ(at(0, 5) + kMsPerDay + 20 * kMsPerSecond, snoozeNext->at);
  EXPECT_EQ(0, snoozeNext->named.wHour);
  EXPECT_EQ(5, snoozeNext->named.wMinute);
  EXPECT_EQ(2, snoozeNext->named.wDayOfWeek) << "Tuesday";
  // The snooze comes first: the next alarm is not until Monday of the following week.
  EXPECT_EQ(at(0, 5) + kMsPerDay + 20 * kMsPerSecond, clock.NextRinging(schedule, snooze, at(23, 55)));
  EXPECT_FALSE(clock.NextSnooze(SnoozeState{}, at(23, 55)));

  WeekSchedule empty;
  // A schedule that was never built has no alarms, and the questions answer with nothing instead
  // of some default time.
  EXPECT_FALSE(clock.NextAlarm(empty, at(23, 55)));
  EXPECT_FALSE(clock.NextRinging(empty, SnoozeState{}, at(23, 55)));
}

// Follows one skip through its life: chosen, announced, kept or dropped when the alarms are saved,
// and ended when its occurrence has passed.
TEST(AlarmClock, SkipMovesTheNextAlarmOnAndNamesWhatItSkips) {
  WeekSchedule schedule;
  schedule.Build({On(7, 0, kWeekdays), On(9, 0, kMon)});
  AlarmClock clock(kCentralEurope);
  const std::int64_t monday = DaysFromCivil(2026, 12, 14) * kMsPerDay;
  const auto at = [&](int day, int hour, int minute) {
    return FromLocal(kCentralEurope, monday + day * kMsPerDay + hour * kMsPerHour + minute * kMsPerMinute);
  };
  const UtcMs now = at(0, 6, 0);
  clock.TakeDueAlarm(schedule, {}, true, now);

  // Choosing takes two calls: SkipTarget says which occurrence would be skipped and changes
  // nothing; Skip then sets it.
  const auto target = clock.SkipTarget(schedule, now);
  ASSERT_TRUE(target);
  EXPECT_EQ(at(0, 7, 0), target->at);
  clock.Skip(*target);
  ASSERT_TRUE(clock.Skipped());
  // The skip is remembered as a local date and an alarm, not as an instant. It therefore still
  // means the same morning after the computer has moved to another zone.
  EXPECT_EQ((SkippedOccurrence{DaysFromCivil(2026, 12, 14), On(7, 0, kWeekdays)}), *clock.Skipped());
  // The next alarm is the one that will ring; the command now names the skipped one, to take back.
  EXPECT_EQ(at(0, 9, 0), clock.NextAlarm(schedule, now)->at);
  EXPECT_EQ(at(0, 9, 0), clock.NextRinging(schedule, {}, now));
  // With a skip set, SkipTarget and NextAlarm differ on purpose: the one names the occurrence that
  // can be taken back, the other the one that will ring.
  EXPECT_EQ(at(0, 7, 0), clock.SkipTarget(schedule, now)->at);
  const auto skipped = clock.SkippedOccurrenceOf(schedule);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(7, skipped->named.wHour);
  EXPECT_EQ(1, skipped->named.wDayOfWeek);

  // The only alarm of the week skipped: the next is the same one a week on.
  WeekSchedule weekly;
  weekly.Build({On(7, 0, kMon)});
  AlarmClock single(kCentralEurope);
  // The same check at 6:00 as for the first clock, so that 7:00 still lies ahead of it.
  single.TakeDueAlarm(weekly, {}, true, now);
  single.Skip(*single.SkipTarget(weekly, now));
  ASSERT_TRUE(single.NextAlarm(weekly, now));
  // Skipping takes out one occurrence, not the alarm: a week later it is announced again.
  EXPECT_EQ(at(7, 7, 0), single.NextAlarm(weekly, now)->at);

  // Saved again: kept while its alarm still rings at its instant, dropped when it does not.
  EXPECT_FALSE(clock.DropSkipUnlessIn(schedule));
  WeekSchedule otherDays;
  // 0x3e without 0x02 is 0x3c, Tuesday to Friday. The alarm of 7:00 still exists, but no longer on
  // the Monday that the skip names.
  otherDays.Build({On(7, 0, kWeekdays & ~kMon), On(9, 0, kMon)});
  // Day 1 is Monday, where only the alarm of 9:00 is left.
  EXPECT_TRUE(otherDays.Day(1).size() == 1);
  EXPECT_TRUE(clock.DropSkipUnlessIn(otherDays)) << "the alarm no longer rings on Monday";
  EXPECT_FALSE(clock.Skipped());
  EXPECT_FALSE(clock.DropSkipUnlessIn(otherDays)) << "nothing left to drop";

  // Passed while asleep: the skip ends, and the occurrence is neither rung nor missed.
  clock.Skip(*target);
  // The previous check was at 6:00, so this one passes 7:00 an hour late. Without the skip it
  // would be listed as missed.
  const DueCheck due = clock.TakeDueAlarm(schedule, {}, true, at(0, 8, 0));
  EXPECT_FALSE(due.ring);
  EXPECT_TRUE(due.missed.empty());
  EXPECT_TRUE(due.skipEnded);
  EXPECT_FALSE(clock.Skipped());
  // The ended skip no longer holds the command: it looks ahead again and does not go back to 7:00.
  EXPECT_FALSE(clock.SkipTarget(schedule, at(0, 8, 0))->at == at(0, 7, 0));
}

// After a restart the remembered ringings serve one purpose, to keep an occurrence from ringing
// twice. Entries too far from now to do that are sorted out on restoring.
TEST(AlarmClock, RestoreKeepsWhatCanStillMatter) {
  WeekSchedule schedule;
  schedule.Build({On(7, 0, kMon)});
  const std::int64_t monday = DaysFromCivil(2026, 12, 14) * kMsPerDay;
  const UtcMs seven = FromLocal(kCentralEurope, monday + 7 * kMsPerHour);
  // Still within the alarm's minute, so a check would ring 7:00 if it were not in the list.
  const UtcMs now = seven + 30 * kMsPerSecond;
  AlarmClock clock(kCentralEurope);
  // The list is out of order and contains 7:00 twice. Both limits are tried to the millisecond:
  // now plus kLateLimit is kept and one millisecond more is dropped, as is an entry one
  // millisecond older than kRememberFor.
  clock.Restore({now + AlarmClock::kLateLimit + 1, seven, now - AlarmClock::kRememberFor - 1, seven,
                 now + AlarmClock::kLateLimit},
                std::nullopt, now);
  // Too old and too far ahead are gone; a repeat is kept once, and the list is in time order.
  EXPECT_EQ((std::vector<UtcMs>{seven, now + AlarmClock::kLateLimit}), clock.Remembered());
  // A new clock's first check starts at the beginning of the current minute and so would find
  // 7:00; only the restored entry stops it.
  EXPECT_FALSE(clock.TakeDueAlarm(schedule, {}, true, now).ring) << "7:00 rang before the restart";
}

// Killed while 7:00 rang unanswered and started again: the ringing rings again within the late
// window of its start, and is missed after it. 7:00 itself was remembered as rung, so the first
// check does not ring it a second time beside the kept ringing.
TEST(AlarmClock, AnUnansweredRingingRingsAgainWithinTheLateWindow) {
  WeekSchedule schedule;
  schedule.Build({On(7, 0, kMon)});
  const std::int64_t monday = DaysFromCivil(2026, 12, 14) * kMsPerDay;
  const UtcMs seven = FromLocal(kCentralEurope, monday + 7 * kMsPerHour);
  // One restart per row, at a given distance from the start of the ringing. Exactly ten minutes
  // still counts, one millisecond more does not. Negative distances stand for a clock that was set
  // back meanwhile: a minute behind still rings, an hour behind does not.
  struct Row {
    const char* what;
    std::int64_t after;  // from the ringing's start to the new start
    bool ringsAgain;
  };
  const Row rows[] = {
      {"20 seconds", 20 * kMsPerSecond, true},
      {"9 minutes", 9 * kMsPerMinute, true},
      {"10 minutes", 10 * kMsPerMinute, true},
      {"10 minutes and a millisecond", 10 * kMsPerMinute + 1, false},
      {"11 minutes", 11 * kMsPerMinute, false},
      {"a day", kMsPerDay, false},
      {"the clock a little behind the ringing", -kMsPerMinute, true},
      {"the clock far behind the ringing", -kMsPerHour, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The clock of the run that gets killed. Its check at 6:59 comes first, so that the next one
    // finds 7:00 and rings it.
    AlarmClock before(kCentralEurope);
    before.TakeDueAlarm(schedule, {}, true, seven - kMsPerMinute);
    // Real checks come a little after the full minute. The 40 milliseconds show that the window is
    // measured from the moment the ringing started, not from 7:00.
    const UtcMs since = seven + 40;
    ASSERT_TRUE(before.TakeDueAlarm(schedule, {}, true, since).ring);
    const UtcMs restart = since + row.after;
    // This decision is separate from the clock: it needs only the two instants and concerns the
    // ringing that was kept, not the schedule.
    EXPECT_EQ(row.ringsAgain, RingsAgainAfterRestart(since, restart));
    AlarmClock after(kCentralEurope);
    // Hands over what the killed run had kept, in the same order as Simulation::Run: the ringings
    // first, then the progress, then the first check.
    after.Restore(before.Remembered(), std::nullopt, restart);
    after.RestoreProgress(*before.Progress(), restart);
    const DueCheck first = after.TakeDueAlarm(schedule, {}, true, restart);
    // Holds for each row. Where the kept ringing starts again, the alarm itself must not ring
    // beside it. In the row of a day later it is Tuesday, and the schedule has no alarm then.
    EXPECT_FALSE(first.ring);
    EXPECT_TRUE(first.missed.empty()) << "7:00 rang: only the kept ringing is missed";
  }
}

// How far checking got moves once a minute, is taken up only when it lies before now, and never
// lets the first check start later than now's minute.
TEST(AlarmClock, ProgressMovesOnceAMinuteAndIsTakenUpBehindNow) {
  WeekSchedule schedule;
  schedule.Build({On(7, 0, kMon)});
  const std::int64_t monday = DaysFromCivil(2026, 12, 14) * kMsPerDay;
  const UtcMs seven = FromLocal(kCentralEurope, monday + 7 * kMsPerHour);
  AlarmClock clock(kCentralEurope);
  EXPECT_FALSE(clock.Progress()) << "nothing before the first check";
  clock.TakeDueAlarm(schedule, {}, true, seven - 3 * kMsPerMinute + 5);
  // Checked at 6:57:00.005, the progress is 6:56:59.999, the last millisecond of the minute
  // before. The current minute is thus not counted as done, and a start within it looks at it
  // again.
  EXPECT_EQ(seven - 3 * kMsPerMinute - 1, clock.Progress());
  // 40 seconds into the same minute the value must not move; a second check in a minute is made
  // when a snooze falls inside it.
  clock.TakeDueAlarm(schedule, {}, true, seven - 3 * kMsPerMinute + 40 * kMsPerSecond);  // a snooze's check
  EXPECT_EQ(seven - 3 * kMsPerMinute - 1, clock.Progress()) << "the same minute";
  clock.TakeDueAlarm(schedule, {}, true, seven - 2 * kMsPerMinute + 5);
  EXPECT_EQ(seven - 2 * kMsPerMinute - 1, clock.Progress());

  // Ahead of now (the clock was set back while the program was away): a start as a first one.
  AlarmClock ahead(kCentralEurope);
  // The progress says 8:00 and the time is 7:00:30. Taken at its word, it would make the clock
  // wait until 8:00 and pass over the alarm of 7:00. It is set aside, and the check starts at the
  // current minute.
  ahead.RestoreProgress(seven + kMsPerHour, seven + 30 * kMsPerSecond);
  EXPECT_TRUE(ahead.TakeDueAlarm(schedule, {}, true, seven + 30 * kMsPerSecond).ring) << "its minute still rings";
  // Progress later than now's minute start: the minute is looked at all the same.
  AlarmClock withinTheMinute(kCentralEurope);
  // The progress lies before now, but 10 seconds into the alarm's own minute. A look that began
  // there would miss 7:00:00, so it begins no later than the start of the minute.
  withinTheMinute.RestoreProgress(seven + 10 * kMsPerSecond, seven + 30 * kMsPerSecond);
  EXPECT_TRUE(withinTheMinute.TakeDueAlarm(schedule, {}, true, seven + 30 * kMsPerSecond).ring);
  // Days behind: what fell due in the longest look is missed, not rung.
  AlarmClock longAgo(kCentralEurope);
  // Thirty days back from Monday, 14 December, at 8:00 there would be five Mondays with an alarm.
  // The look reaches back eight days, to 6 December, and finds those of 7 and 14 December. Today's
  // is already an hour late, so it is missed as well.
  longAgo.RestoreProgress(seven - 30 * kMsPerDay, seven + kMsPerHour);
  const DueCheck late = longAgo.TakeDueAlarm(schedule, {}, true, seven + kMsPerHour);
  EXPECT_FALSE(late.ring);
  EXPECT_EQ(2u, late.missed.size()) << "this Monday's and last Monday's, within the eight days looked at";
}

// Plain addition on the instant, with no rounding to a minute. A press at 59,999 for 7 minutes
// gives 479,999. The last line shows that instants before 1970, which are negative, add up in the
// same way.
TEST(SnoozeInstant, MinutesAfterThePress) {
  EXPECT_EQ(7 * kMsPerMinute + 59'999, SnoozeUntil(59'999, 7));
  EXPECT_EQ(60 * kMsPerMinute, SnoozeUntil(0, 60));
  EXPECT_EQ(-kMsPerMinute + kMsPerMinute, SnoozeUntil(-kMsPerMinute, 1));
}

// North American zones change at 2:00 of their own local time, so the instant differs from zone to
// zone. The European ones change together, at 1:00 UTC.
TEST(ZoneRule, NorthAmericanChanges) {
  // 2027: 2:00 EST on March 14 (7:00 UTC), 2:00 EDT on November 7 (6:00 UTC).
  const UtcMs spring = DaysFromCivil(2027, 3, 14) * kMsPerDay + 7 * kMsPerHour;
  const UtcMs autumn = DaysFromCivil(2027, 11, 7) * kMsPerDay + 6 * kMsPerHour;
  EXPECT_EQ(-300, kEastern.OffsetMinutesAt(spring - 1));
  EXPECT_EQ(-240, kEastern.OffsetMinutesAt(spring));
  EXPECT_EQ(-240, kEastern.OffsetMinutesAt(autumn - 1));
  EXPECT_EQ(-300, kEastern.OffsetMinutesAt(autumn));
  // 2:00 at an offset of -480 is 10:00 UTC, three hours after the same change at -300. The two
  // checks below stand one millisecond before that instant and exactly on it.
  const NorthAmericaZone pacific(-480);
  EXPECT_EQ(-480, pacific.OffsetMinutesAt(DaysFromCivil(2027, 3, 14) * kMsPerDay + 10 * kMsPerHour - 1));
  EXPECT_EQ(-420, pacific.OffsetMinutesAt(DaysFromCivil(2027, 3, 14) * kMsPerDay + 10 * kMsPerHour));
  // A moment in January, before the year's first change, has the winter offset too: winter covers
  // both ends of the calendar year.
  EXPECT_EQ(-300, kEastern.OffsetMinutesAt(DaysFromCivil(2027, 1, 1) * kMsPerDay));
}

}  // namespace
