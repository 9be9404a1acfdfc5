/*
 * Turns a string of bytes into stored settings and a script of clock moves, runs the alarm code on
 * both and returns the first broken rule as text, empty when all held. CheckStoredData reads a
 * header and the stored values from one ByteStream, checks the decoders on them, then drives a
 * FrameModel step by step. The model recomputes what is due straight from the decoded alarms and
 * compares it with what AlarmClock and WeekSchedule decide. One Verdict is handed to the checks
 * and keeps the first failure, so later checks can run on without hiding it. The order of the
 * reads is the input format: changing it gives saved inputs another meaning.
 */
#include "StoredDataCase.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alarm/AlarmClock.h"
#include "alarm/AlarmEntry.h"
#include "alarm/DayNames.h"
#include "alarm/WeekSchedule.h"
#include "alarm/ZoneRule.h"
#include "app/Preflight.h"
#include "app/StatusText.h"
#include "player/PlaylistIds.h"
#include "settings/KeptState.h"
#include "settings/SettingReadings.h"
#include "ui/AlarmLabel.h"

namespace {

// Bounds that keep one case cheap enough for a million of them in a few minutes.
constexpr std::size_t kMaxAlarmBytes = 3 * 8 + 2;  // eight records and a partial one
constexpr std::size_t kMaxPlaylistBytes = 24;
constexpr std::size_t kMaxNameUnits = 48;
constexpr std::size_t kMaxFirstDayText = 4;
// Neither limit is an error: a script that reaches one simply ends there. The check made while
// setting up counts towards the 32, and a run of minute checks stops part way when they are used
// up.
constexpr int kMaxSteps = 16;
constexpr int kMaxChecks = 32;

// The clock remembers what rang as far back as it looks after a long gap: eight days.
constexpr std::int64_t kRememberedFor = 8 * kMsPerDay;
// The start instants span 1990 to 2126.
constexpr UtcMs kEpoch1990 = 631152000LL * kMsPerSecond;

// Reads the case front to back; past the end every byte reads as zero.
class ByteStream {
 public:
  // Keeps a view of the caller's bytes, not a copy, so the input must outlive the stream.
  explicit ByteStream(std::span<const std::uint8_t> data) : m_data(data) {}

  std::uint8_t Byte() { return m_pos < m_data.size() ? m_data[m_pos++] : 0; }
  // Low byte first: the bytes 34 12 (hex) read as 0x1234. At most four bytes may be asked for, as
  // a larger shift would exceed the 32-bit value. A word cut off by the end of the input gets
  // zeros for its high bytes.
  std::uint32_t Word(int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint32_t{Byte()} << (8 * i);
    return value;
  }
  // At most n bytes, copied into a block of exactly their size, so the sanitizer sees any read
  // past a value's end.
  std::vector<std::uint8_t> Take(std::size_t n) {
    // The position never passes the end, so this subtraction cannot wrap. Asking for 10 bytes with
    // 4 left returns 4.
    n = std::min(n, m_data.size() - m_pos);
    std::vector<std::uint8_t> bytes(m_data.begin() + static_cast<std::ptrdiff_t>(m_pos),
                                    m_data.begin() + static_cast<std::ptrdiff_t>(m_pos + n));
    m_pos += n;
    return bytes;
  }
  bool AtEnd() const { return m_pos >= m_data.size(); }

 private:
  std::span<const std::uint8_t> m_data;
  std::size_t m_pos = 0;
};

// The first broken invariant, with the step and instant it broke at.
class Verdict {
 public:
  // Call it before the checks it should label. Failures found before the first call carry step -1
  // and instant 0, which marks them as belonging to the stored values rather than to the script.
  void At(int step, UtcMs now) {
    m_step = step;
    m_now = now;
  }
  // A later failure is dropped, since it is often a consequence of the first. The result is passed
  // back, but nothing stops here: the script loop asks Failed() before it starts another step.
  bool Expect(bool holds, const char* what) {
    if (!holds && m_failure.empty())
      m_failure = std::string(what) + " (step " + std::to_string(m_step) + ", instant " + std::to_string(m_now) + ")";
    return holds;
  }
  bool Failed() const { return !m_failure.empty(); }
  // Moves the text out, so it belongs at the very end; the verdict must not be asked again
  // afterwards.
  std::string Take() { return std::move(m_failure); }

 private:
  std::string m_failure;
  int m_step = -1;
  UtcMs m_now = 0;
};

// Day 0 is 1 January 1970, a Thursday, hence the 4 with Sunday as 0. The second modulo keeps days
// before 1970 in range: day -5 gives -1, then 6, a Saturday.
int WeekdayOfDay(std::int64_t dayNumber) { return static_cast<int>(((dayNumber + 4) % 7 + 7) % 7); }

// An enabled alarm whose hour or minute is no time of day is expected never to ring. It still
// belongs in the schedule's day lists, so CheckScheduleLists does not use this test.
bool RingsAtAll(const AlarmEntry& a) { return a.IsEnabled() && a.Hour() < 24 && a.Minute() < 60; }

// The instants local readings name, each checked against the zone once: it shows that reading,
// or it is the first instant after a gap the reading falls in; a repeated reading names its
// first instant. Remembered in a small table, as the same readings come up at every check.
class LocalTimes {
 public:
  LocalTimes(const ZoneRule& zone, Verdict& verdict) : m_zone(zone), m_verdict(verdict) {}

  // Takes a local reading in milliseconds and returns its instant. If clocks jump from 2:00 to
  // 3:00, the reading 2:30 must name the instant that shows 3:00, with 1:59:59.999 one millisecond
  // before. If 2:30 occurs twice, the instant an hour earlier must not show 2:30 as well, or the
  // later one was named.
  UtcMs Named(std::int64_t wall) {
    // Readings 1021 minutes apart share a slot. The full reading is compared before a slot is
    // used, so a clash costs a second conversion and never returns a wrong instant.
    Slot& slot = m_slots[static_cast<std::uint64_t>(wall / kMsPerMinute) % m_slots.size()];
    if (slot.known && slot.wall == wall) return slot.at;
    const UtcMs at = FromLocal(m_zone, wall);
    const std::int64_t shown = ToWallMs(m_zone, at);
    if (shown == wall)
      m_verdict.Expect(ToWallMs(m_zone, at - kMsPerHour) != wall, "a repeated local time names its later instant");
    else
      m_verdict.Expect(shown > wall && ToWallMs(m_zone, at - 1) < wall, "a local time in a gap names no gap end");
    slot = {true, wall, at};
    return at;
  }
  const ZoneRule& Zone() const { return m_zone; }

 private:
  struct Slot {
    // Tells an unused slot from one that holds the reading 0.
    bool known = false;
    std::int64_t wall = 0;
    UtcMs at = 0;
  };
  const ZoneRule& m_zone;
  Verdict& m_verdict;
  std::array<Slot, 1021> m_slots{};
};

struct Expected {
  UtcMs at;
  AlarmEntry alarm;
};

// Every ringing of the stored alarms on the local days [firstDay, lastDay], worked out from the
// decoded list itself rather than from the schedule built from it.
void Occurrences(const std::vector<AlarmEntry>& alarms, LocalTimes& times, std::int64_t firstDay,
                 std::int64_t lastDay, std::vector<Expected>& found) {
  // The caller's buffer is overwritten. FrameModel passes the same one for two searches, so the
  // first result must be finished with before the second begins.
  found.clear();
  for (std::int64_t day = firstDay; day <= lastDay; ++day) {
    // Bit 0 of the day byte is Sunday and bit 6 Saturday, matching WeekdayOfDay.
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << WeekdayOfDay(day));
    for (const AlarmEntry& alarm : alarms) {
      if (!RingsAtAll(alarm) || !(alarm.m_days & bit)) continue;
      // For 7:30 this adds 27,000,000 ms to the day's midnight reading. Results come out by day
      // and then in stored order, so they are not sorted by time.
      const std::int64_t wall = day * kMsPerDay + alarm.Hour() * kMsPerHour + alarm.Minute() * kMsPerMinute;
      found.push_back({times.Named(wall), alarm});
    }
  }
}

bool HasLoneSurrogate(const std::wstring& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<std::uint32_t>(text[i]);
    const bool high = unit >= 0xd800 && unit <= 0xdbff, low = unit >= 0xdc00 && unit <= 0xdfff;
    const bool nextLow = i + 1 < text.size() && static_cast<std::uint32_t>(text[i + 1]) >= 0xdc00 &&
                         static_cast<std::uint32_t>(text[i + 1]) <= 0xdfff;
    // D83D DE00 is a whole pair and passes; DE00 D83D fails at its first unit, and a high half at
    // the very end fails too.
    if (high && !nextLow) return true;
    if (high) ++i;  // its low half is spoken for
    else if (low) return true;
  }
  return false;
}

std::wstring TwoDigits(int n) { return (n < 10 ? L"0" : L"") + std::to_wstring(n); }

// "(X) " when off, "H:MM", then the days: a full week as a range from the first day, Monday to
// Friday as a range, else the names one by one.
void CheckLabel(const AlarmEntry& alarm, const DayNames& names, Verdict& verdict) {
  // The label is built a second time here from the rules and compared as a whole. An alarm at 7:05
  // that is off and set for Monday to Friday gives "(X) 7:05" and then the two day names joined by
  // a dash; the hour is not padded.
  const std::wstring label = AlarmLabel(alarm, names);
  const std::wstring time =
      (alarm.IsEnabled() ? L"" : L"(X) ") + std::to_wstring(alarm.Hour()) + L':' + TwoDigits(alarm.Minute());
  // Keeps the day bits alone, so another bit set in the same byte cannot stop a full week from
  // matching.
  const unsigned days = alarm.m_days & kEveryDayBits;
  std::wstring dayText;
  if (days == kEveryDayBits) {
    // With Monday (1) first, the last day is (1 + 6) % 7 = 0, Sunday. The extra modulo keeps the
    // index inside the seven names even for a first day out of range.
    const auto first = static_cast<std::size_t>((names.m_firstDayOfWeek % 7 + 7) % 7);
    dayText = L' ' + names.m_shortNames[first] + L'-' + names.m_shortNames[(first + 6) % 7];
  } else if (days == kWeekdayBits) {
    dayText = L' ' + names.m_shortNames[1] + L'-' + names.m_shortNames[5];
  } else {
    // Single names run from Sunday on, whatever the locale's first day is.
    for (std::size_t day = 0; day < 7; ++day)
      if (days & (1u << day)) dayText += L' ' + names.m_shortNames[day];
  }
  verdict.Expect(label == time + dayText, "an alarm's label is not its time and days");
}

// The locale's first-day answer ("0" is Monday) as a Sunday-based day; no leading digit: Sunday.
int ExpectedFirstDay(const std::wstring& answer) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  while (digits < answer.size() && answer[digits] >= L'0' && answer[digits] <= L'9')
    value = value * 10 + static_cast<std::uint64_t>(answer[digits++] - L'0');
  // "0" gives 1, Monday; "6" gives 0, Sunday; "12" gives 5 + 1 = 6, Saturday. Reading stops at the
  // first character that is no digit, so "3x" counts as 3. The answer has at most four characters,
  // which keeps the sum far from overflow.
  return digits == 0 ? 0 : static_cast<int>((value % 7 + 1) % 7);
}

DayNames NamesWithFirstDay(const std::wstring& firstDayAnswer) {
  const DayNames::LocaleQuery english = DayNames::UserLocaleQuery();
  // Replaces the one answer under test and passes other queries on. The lambda refers to locals of
  // this function, so it must not be called after the function returns.
  return DayNames::FromLocale([&](unsigned lcType) {
    constexpr unsigned kFirstDayOfWeek = 0x100c;
    return lcType == kFirstDayOfWeek ? firstDayAnswer : english(lcType);
  });
}

// The schedule turns a day's list to bring the next alarm to the front, so any starting point is
// accepted as long as the cyclic order holds. Here k is how many early alarms moved to the back:
// 6:00, 7:00, 8:00 with k = 1 is 7:00, 8:00, 6:00.
bool IsRotationOf(const WeekSchedule::DayList& list, const std::vector<AlarmEntry>& sorted) {
  if (list.size() != sorted.size()) return false;
  // Two empty lists need their own answer, because the loop would have no k to try.
  if (list.empty()) return true;
  for (std::size_t k = 0; k < sorted.size(); ++k)
    if (std::equal(list.begin(), list.end() - static_cast<std::ptrdiff_t>(k),
                   sorted.begin() + static_cast<std::ptrdiff_t>(k)) &&
        std::equal(list.end() - static_cast<std::ptrdiff_t>(k), list.end(), sorted.begin()))
      return true;
  return false;
}

std::unique_ptr<ZoneRule> ZoneFor(std::uint8_t kind, std::uint8_t offsetByte) {
  // Whole quarter hours within fourteen hours of UTC, as real zones are.
  const int offset = (static_cast<std::int8_t>(offsetByte) % 57) * 15;
  // The low two bits choose the zone; bit 2 of the same byte is the alarm switch in
  // CheckStoredData. The remainder lies in -56 to 56, so the offset is within 840 minutes: byte
  // 0xC4 is -60, its remainder -3, the offset -45. Cases 2 and 3 ignore the offset byte, though it
  // has been read.
  switch (kind & 3) {
    case 0: return std::make_unique<FixedZone>(offset);
    case 1: return std::make_unique<EuZone>(offset);
    case 2: return std::make_unique<EuZone>(60);
    default: return std::make_unique<EuZone>(0);
  }
}

// The frame's alarm state, driven as the frame drives it, beside a model of what must ring.
class FrameModel {
 public:
  // Zone, names and verdict are held by reference and must outlive the model.
  FrameModel(const ZoneRule& zone, const DayNames& names, Verdict& verdict)
      : m_zone(zone), m_names(names), m_clock(zone), m_verdict(verdict), m_times(zone, verdict) {}

  // Replaces the alarms and the schedule but leaves the clock, the snooze and the remembered
  // ringings alone, so an edit does not make an alarm that already rang due again.
  void Load(const std::vector<AlarmEntry>& alarms, UtcMs now) {
    m_alarms = alarms;
    m_facts = m_schedule.Build(alarms);
    m_verdict.Expect(m_facts.haveAlarms == !alarms.empty(), "the build's facts miss the stored alarms");
    m_verdict.Expect(m_facts.haveEnabledAlarms ==
                         std::any_of(alarms.begin(), alarms.end(), [](const AlarmEntry& a) { return a.IsEnabled(); }),
                     "the build's facts miss the enabled alarms");
    // Checked before and after the turn, so that a failure of Build is caught before SkipPast
    // changes the lists.
    CheckScheduleLists();
    const SYSTEMTIME local = ToLocal(m_zone, now);
    m_schedule.SkipPast(local.wDayOfWeek, local);
    CheckScheduleLists();
  }

  // The day need not be the weekday of now, nor lie within the week. Whatever is passed, the lists
  // must keep their alarms and their cyclic order.
  void Turn(int day, UtcMs now, bool advance) {
    const SYSTEMTIME local = ToLocal(m_zone, now);
    if (advance)
      m_schedule.AdvanceDue(day, local);
    else
      m_schedule.SkipPast(day, local);
    CheckScheduleLists();
  }

  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool Enabled() const { return m_enabled; }

  // A new snooze replaces a pending one. It starts even while the alarms are switched off; the
  // next check then decides whether it rings or is dropped.
  void StartSnooze(UtcMs now, unsigned minutes) {
    const UtcMs until = SnoozeUntil(now, static_cast<int>(minutes));
    m_verdict.Expect(until - now == static_cast<std::int64_t>(minutes) * kMsPerMinute,
                     "a snooze is not its minutes after now");
    m_snooze = SnoozeState{until};
  }
  void CancelSnooze() { m_snooze.until.reset(); }

  // One minute check, its decision compared with the model's, then the tray's view of it.
  void Check(UtcMs now) {
    // Must be read before the clock is asked, which moves its mark. A first check at 7:30:20.000
    // starts from 7:29:59.999, so an alarm set for 7:30 is still due.
    const UtcMs from = m_clock.Started() ? m_clock.CheckedUntil() : now - MsIntoLocalMinute(m_zone, now) - 1;
    const DueCheck due = m_clock.TakeDueAlarm(m_schedule, m_snooze, m_enabled, now);
    m_verdict.Expect(m_clock.CheckedUntil() == now, "a check leaves the checked mark away from now");
    if (now <= from) {
      // Set back (or checked twice): the time given back is checked again later, nothing now.
      m_verdict.Expect(!due.ring && due.missed.empty() && !due.dropSnooze, "a clock set back decided something");
      // A long step back means the clock was wrong when those rang: they ring again.
      if (from - now > AlarmClock::kLateLimit) std::erase_if(m_rung, [now](UtcMs at) { return at > now; });
      CheckStatus(now);
      return;
    }
    // Runs before the snooze is cleared below, as the expected decision depends on it.
    ExpectDecision(due, from, now);
    if (due.ring) m_snooze.until.reset();  // the ringing clears the snooze it may have been
    if (due.dropSnooze) m_snooze.until.reset();
    // Forgets in step with the clock. A longer memory here would hide a ringing that the clock is
    // entitled to repeat.
    std::erase_if(m_rung, [now](UtcMs at) { return at < now - kRememberedFor; });
    CheckStatus(now);
  }

  const std::vector<AlarmEntry>& Alarms() const { return m_alarms; }

 private:
  void ExpectDecision(const DueCheck& due, UtcMs from, UtcMs now) {
    // Everything the look can reach, with a day to spare either side.
    const UtcMs lookFrom = std::max(from, now - kRememberedFor - kMsPerDay);
    // The look is limited to nine days back plus spare days, so a sleep of 45 days costs no more
    // than one of nine. Everything the clock reports as missed must fall in this window.
    std::vector<Expected>& all = m_found;
    Occurrences(m_alarms, m_times, LocalDayNumber(m_zone, lookFrom) - 2, LocalDayNumber(m_zone, now) + 2, all);

    bool ring = false;
    std::vector<UtcMs> missed;  // within the clock's look
    std::vector<UtcMs>& rings = m_rings;
    rings.clear();
    for (const Expected& o : all) {
      // The interval leaves out its start and includes its end, so checks that follow each other
      // neither skip an instant nor count it twice. Instants that already rang are passed over,
      // which matters when the clock went back a little and runs over them again.
      if (o.at <= from || o.at > now || std::find(m_rung.begin(), m_rung.end(), o.at) != m_rung.end()) continue;
      // While switched off, an alarm neither rings nor counts as missed.
      if (!m_enabled) continue;
      // Lateness decides: up to and including the limit it rings, beyond that it is missed, and
      // more than eight days back nothing is demanded of the clock.
      if (now - o.at <= AlarmClock::kLateLimit) {
        ring = true;
        rings.push_back(o.at);
      } else if (o.at >= now - kRememberedFor) {
        missed.push_back(o.at);
      }
    }
    bool dropSnooze = false;
    // A snooze that has come due rings if the alarms are on and it is not too late; otherwise it
    // must be dropped. One still ahead leaves both answers untouched.
    if (m_snooze.until && *m_snooze.until <= now) {
      if (m_enabled && now - *m_snooze.until <= AlarmClock::kLateLimit)
        ring = true;
      else
        dropSnooze = true;
    }

    m_verdict.Expect(due.ring == ring, ring ? "a due alarm did not ring" : "a ringing with nothing due");
    m_verdict.Expect(due.dropSnooze == dropSnooze, "the snooze was dropped wrongly, or kept when it passed");
    // Collects the reported misses in the clock's own order. Older ones than eight days are
    // allowed but still have to pass the checks in the loop.
    std::vector<UtcMs> reported;
    for (const Occurrence& m : due.missed) {
      // What a miss names is a real occurrence of this interval, found too late.
      const bool real = std::any_of(all.begin(), all.end(), [&](const Expected& o) {
        return o.at == m.at && o.alarm.m_time == m.alarm.m_time;
      });
      m_verdict.Expect(real, "a missed alarm that is no stored occurrence");
      m_verdict.Expect(m.at > from && m.at <= now && now - m.at > AlarmClock::kLateLimit,
                       "a missed alarm outside the checked interval or not late");
      // The name is the alarm's own setting, not what the clock showed: a 2:30 alarm in a skipped
      // hour is still called 2:30.
      m_verdict.Expect(m.named.wHour == m.alarm.Hour() && m.named.wMinute == m.alarm.Minute(),
                       "a missed alarm names another time");
      m_verdict.Expect(std::find(m_rung.begin(), m_rung.end(), m.at) == m_rung.end(), "an alarm that rang is missed");
      if (m.at >= now - kRememberedFor) reported.push_back(m.at);
    }
    m_verdict.Expect(std::is_sorted(due.missed.begin(), due.missed.end(),
                                    [](const Occurrence& a, const Occurrence& b) { return a.at < b.at; }),
                     "the missed alarms are not in time order");
    // Within the clock's look every miss is named, each once per alarm.
    std::sort(missed.begin(), missed.end());
    // Two alarms at one instant give two equal entries on both sides, so leaving one out is
    // noticed. Only the expected list is sorted; the reported one has just been checked for its
    // order.
    m_verdict.Expect(reported == missed, "the missed alarms are not every occurrence found too late");
    if (!due.missed.empty()) {
      const std::wstring balloon = MissedAlarmsText(due.missed, ToLocal(m_zone, now), m_names);
      m_verdict.Expect(balloon.starts_with(L"Missed alarm") && balloon.size() <= kMaxBalloonCharacters,
                       "a missed-alarm balloon out of shape");
    }
    // Added after the comparisons, so that the tests above see just what rang at earlier checks.
    // Missed instants are not remembered here.
    m_rung.insert(m_rung.end(), rings.begin(), rings.end());
  }

  // Compares the clock's view of what comes next with the model's, then the tooltip and the icon
  // made from it. The next alarm is expected even while the alarms are switched off; the switch
  // affects the text and the icon.
  void CheckStatus(UtcMs now) {
    NextRingings next;
    next.alarm = m_clock.NextAlarm(m_schedule, now);
    next.snooze = m_clock.NextSnooze(m_snooze, now);
    const UtcMs horizon = m_clock.CheckedUntil();

    const std::int64_t horizonDay = LocalDayNumber(m_zone, horizon);
    std::optional<Expected> first;
    // Ten local days. A weekly alarm falls in any seven, and the rest is room for readings shifted
    // by the zone. This overwrites the occurrences ExpectDecision used, which are no longer
    // needed.
    Occurrences(m_alarms, m_times, horizonDay - 1, horizonDay + 8, m_found);
    for (const Expected& o : m_found)
      if (o.at > horizon && std::find(m_rung.begin(), m_rung.end(), o.at) == m_rung.end() &&
          (!first || o.at < first->at))
        first = o;
    if (first) {
      m_verdict.Expect(next.alarm && next.alarm->at == first->at, "the next alarm is not the first one ahead");
    } else if (next.alarm) {
      // The nearest occurrence may have rung already and been passed over, which puts the next one
      // a week later and beyond the window. Such an answer is accepted if it is more than seven
      // days ahead.
      m_verdict.Expect(next.alarm->at > horizon && LocalDayNumber(m_zone, next.alarm->at) > horizonDay + 7,
                       "a next alarm where none is ahead");
    }
    if (m_snooze.until) {
      m_verdict.Expect(next.snooze && next.snooze->at == *m_snooze.until, "the next snooze is not the pending one");
    } else {
      m_verdict.Expect(!next.snooze, "a next snooze while not snoozing");
    }

    // The tooltip is made again only when what it names changed, as the frame does.
    const StatusKey key{next.alarm ? next.alarm->at : -1, next.snooze ? next.snooze->at : -1,
                        LocalDayNumber(m_zone, now), m_enabled, m_snooze.until.has_value(), m_facts.haveEnabledAlarms};
    // -1 in the key stands for no alarm or no snooze. The empty text forces the first pass,
    // whatever the starting key holds.
    if (key == m_statusKey && !m_lastStatus.empty()) return;
    m_statusKey = key;

    AlarmStatus status;
    status.alarmEnabled = m_enabled;
    status.haveAlarms = m_facts.haveAlarms;
    status.haveEnabledAlarms = m_facts.haveEnabledAlarms;
    status.snoozing = m_snooze.until.has_value();
    const std::wstring text = StatusText(status, next, ToLocal(m_zone, now), m_names);
    // Fewer than 128 characters leaves room for the terminator in the shell's tooltip field.
    m_verdict.Expect(text.starts_with(L"Rousely\n") && text.size() < 128, "a status text out of shape");
    // A pending snooze alone does not make the icon green: the switch must be on and an enabled
    // alarm must lie ahead.
    const bool green = m_enabled && m_facts.haveAlarms && m_facts.haveEnabledAlarms && next.alarm;
    m_verdict.Expect(TrayIconFor(status, next) == (green ? kGreenIcon : kRedIcon), "the icon contradicts the alarms");
    if (green) {
      // The snooze is named only when strictly earlier; at a tie the alarm's own time is expected.
      // With a snooze until 7:05 and an alarm at 7:30, the text must end in 7:05.
      const bool snoozeFirst = m_snooze.until && next.snooze && next.snooze->at < next.alarm->at;
      const SYSTEMTIME named = snoozeFirst ? ToLocal(m_zone, *m_snooze.until) : next.alarm->named;
      m_verdict.Expect(snoozeFirst || (named.wHour == next.alarm->alarm.Hour() &&
                                       named.wMinute == next.alarm->alarm.Minute()),
                       "the next alarm names another time than its own");
      // The leading space matters: without it a text ending in 17:05 would pass for 7:05.
      const std::wstring time = L" " + std::to_wstring(named.wHour) + L':' + TwoDigits(named.wMinute);
      m_verdict.Expect(text.ends_with(time), "the tooltip names another time than the next ringing's");
    }
    m_lastStatus = text;
  }

  // Rebuilds each weekday's list from the stored alarms and compares it with the schedule's,
  // ignoring where the list has been turned to.
  void CheckScheduleLists() {
    for (int day = 0; day < WeekSchedule::kDays; ++day) {
      std::vector<AlarmEntry> sorted;
      for (const AlarmEntry& a : m_alarms)
        if (a.IsEnabled() && (a.m_days & (1u << day))) sorted.push_back(a);
      // A stable sort, so alarms with equal times are expected in the order they are stored.
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const AlarmEntry& x, const AlarmEntry& y) { return x.m_time < y.m_time; });
      m_verdict.Expect(IsRotationOf(m_schedule.Day(day), sorted),
                       "a day's list is not its enabled alarms in time order, turned");
    }
    m_verdict.Expect(m_schedule.Day(-1).empty() && m_schedule.Day(7).empty(), "a day outside the week has alarms");
  }

 public:
  const std::wstring& LastStatus() const { return m_lastStatus; }

 private:
  const ZoneRule& m_zone;
  const DayNames& m_names;
  AlarmClock m_clock;
  Verdict& m_verdict;
  LocalTimes m_times;
  WeekSchedule m_schedule;
  WeekSchedule::BuildFacts m_facts;
  std::vector<AlarmEntry> m_alarms;
  SnoozeState m_snooze;
  bool m_enabled = true;
  // Instants that rang during the last eight days. They are kept through edits and small steps
  // back of the clock, and keep an instant from being expected twice.
  std::vector<UtcMs> m_rung;
  struct StatusKey {
    UtcMs alarm, snooze;
    std::int64_t day;
    bool enabled, snoozing, haveEnabledAlarms;
    bool operator==(const StatusKey&) const = default;
  } m_statusKey{};
  std::wstring m_lastStatus;
  std::vector<Expected> m_found;  // reused by every check: one case allocates little
  std::vector<UtcMs> m_rings;
};

void CheckAlarmCodec(const std::vector<std::uint8_t>& stored, const std::vector<AlarmEntry>& alarms,
                     Verdict& verdict) {
  // A record takes three bytes and an incomplete one at the end is ignored: 26 bytes give 8 alarms
  // and 2 unused bytes.
  verdict.Expect(alarms.size() == stored.size() / 3, "the alarm count is not the whole records stored");
  // Bits 11-15 of each time word are dropped; everything else comes back as stored.
  std::vector<std::uint8_t> expected(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(stored.size() / 3 * 3));
  // The second byte of a record is the high half of its time word, so the word's bits 11-15 are
  // this byte's bits 3-7: FF becomes 07.
  for (std::size_t r = 0; r < expected.size(); r += 3) expected[r + 1] &= 0x07;
  verdict.Expect(EncodeAlarms(alarms) == expected, "encoding the decoded alarms changes them");
  verdict.Expect(DecodeAlarms(EncodeAlarms(alarms)) == alarms, "the alarms do not survive a round trip");
  verdict.Expect(DecodeAlarms(std::span<const std::uint8_t>(stored)) == alarms, "the two decoders disagree");
}

// The bytes taken as every kept value at once (a damaged profile): what is read lies within the
// kept bounds, and a restart from it, its checks and the ringing's verdict stay clear of overflow
// (the sanitizers watch the arithmetic).
void CheckKeptState(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, const ZoneRule& zone,
                    UtcMs now, const std::vector<AlarmEntry>& alarms, Verdict& verdict) {
  std::vector<std::uint8_t> joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  const std::vector<std::uint8_t>* const each[] = {&a, &b, &joined};
  // Three passes over the alarm bytes, the playlist bytes and both joined, so values of different
  // lengths are tried without using up more input.
  for (const std::vector<std::uint8_t>* bytes : each) {
    std::vector<std::uint8_t> eight = *bytes;
    eight.resize(8);  // the instants' own length, so that they are read, not refused for it
    StoredKeptState stored;
    stored.snoozeUntil = eight;
    stored.rung = *bytes;
    stored.skip = *bytes;
    stored.checkedUntil = eight;
    stored.ringingSince = eight;
    stored.playlists = *bytes;
    const KeptState kept = DecodeKeptState(stored, now, zone);
    for (const std::optional<UtcMs>& at : {kept.snoozeUntil, kept.checkedUntil, kept.ringingSince})
      if (at) verdict.Expect(KeptInstantInBounds(*at, now), "a kept instant outside the bounds was read");
    for (UtcMs at : kept.rung) verdict.Expect(KeptInstantInBounds(at, now), "a remembered instant outside the bounds");
    if (kept.snoozeUntil) verdict.Expect(*kept.snoozeUntil <= now + kLongestSnooze, "a snooze further than any set");
    if (kept.skip) {
      // Equality with the kept value also demands that the encoded skip is accepted again for the
      // same zone and instant.
      verdict.Expect(DecodeSkip(EncodeSkip(*kept.skip), zone, now) == kept.skip, "the skip does not survive a round trip");
      verdict.Expect(KeptInstantInBounds(kept.skip->day * kMsPerDay, now), "a skip's date outside the bounds");
    }
    if (kept.playlists)
      verdict.Expect(DecodePlaylists(EncodePlaylists(*kept.playlists)) == kept.playlists,
                     "the kept playlists do not survive a round trip");
    // The answer is not compared with anything; the call is made for its arithmetic.
    if (kept.ringingSince) RingsAgainAfterRestart(*kept.ringingSince, now);

    // A restart in order: build the schedule, restore the memory, then the progress, then drop a
    // skip the schedule no longer contains. The first check comes last, as it decides from all of
    // these.
    WeekSchedule schedule;
    schedule.Build(alarms);
    AlarmClock clock(zone);
    clock.Restore(kept.rung, kept.skip, now);
    if (kept.checkedUntil) clock.RestoreProgress(*kept.checkedUntil, now);
    clock.DropSkipUnlessIn(schedule);
    const SnoozeState snooze{kept.snoozeUntil};
    clock.NextRinging(schedule, snooze, now);
    clock.TakeDueAlarm(schedule, snooze, true, now);
    verdict.Expect(clock.Progress() && *clock.Progress() <= now, "progress past the check");
    // A second check a day later, without the snooze, carries the restored state over a longer
    // interval. Its result is not examined.
    clock.TakeDueAlarm(schedule, {}, true, now + kMsPerDay);
  }
}

void CheckPlaylistCodec(const std::vector<std::uint8_t>& stored, Verdict& verdict) {
  const PlaylistIds ids = PlaylistIdsFromBytes(stored);
  // A value that is too short must read as the default ids, never as a partly filled playlist. For
  // a longer one only the leading bytes count, which is why the comparison below cuts the rest
  // off.
  if (stored.size() < kPlaylistIdsSize) {
    verdict.Expect(ids == PlaylistIds{}, "a short playlist value reads as a playlist");
    return;
  }
  const std::vector<std::uint8_t> head(stored.begin(), stored.begin() + kPlaylistIdsSize);
  verdict.Expect(PlaylistIdsToBytes(ids) == head, "the playlist ids do not survive a round trip");
  verdict.Expect(PlaylistIdsFromBytes(PlaylistIdsToBytes(ids)) == ids, "the playlist ids read back differently");
}

void CheckReadings(std::int32_t stored, Verdict& verdict) {
  const int frame = FrameSnoozeReading(stored), dialog = DialogSnoozeReading(stored), ramp = RampSecondsReading(stored);
  verdict.Expect(frame >= kMinSnoozeMinutes && frame <= kMaxSnoozeMinutes, "the frame's snooze out of range");
  verdict.Expect(dialog >= kMinSnoozeMinutes && dialog <= kMaxSnoozeMinutes, "the dialog's snooze out of range");
  verdict.Expect(ramp >= kMinRampSeconds && ramp <= kMaxRampSeconds, "the ramp time out of range");
  // If the dialog shows the stored number unchanged, the frame must use that number too. For
  // values outside the range the two may correct differently.
  if (dialog == stored) verdict.Expect(frame == dialog, "the frame and the dialog read a saved snooze differently");
}

// The tooltip's third line with every problem, the stored playlist name among them.
void CheckTooltip(const std::wstring& status, const std::wstring& playlistName, std::uint8_t problemBits,
                  Verdict& verdict) {
  std::vector<std::wstring> texts;
  const bool fallback = problemBits & 0x10;
  const PreflightProblem problems[] = {PreflightProblem::kPlayerMissing, PreflightProblem::kPlaylistMissing,
                                       PreflightProblem::kOutputMuted, PreflightProblem::kOutputAtZero};
  // Bits 0-3 switch on the problems in the order of the array, and bit 4 is the fallback flag:
  // 0x12 gives a missing playlist with the fallback.
  for (int i = 0; i < 4; ++i)
    if (problemBits & (1u << i)) texts.push_back(ProblemText(problems[i], fallback, playlistName));
  const std::wstring tip = TooltipWithProblems(status, texts);
  verdict.Expect(tip.starts_with(status), "the tooltip lost its status line");
  // The length is checked only if there is a problem to add and the status line leaves room for
  // more than a line break.
  if (!texts.empty() && status.size() + 1 < kMaxTipCharacters) {
    verdict.Expect(tip.size() <= kMaxTipCharacters, "the tooltip does not fit the shell");
  }
  // Names come from arbitrary 16-bit units and may contain half a character to begin with. The
  // tooltip is held to account only when its parts were whole.
  if (!HasLoneSurrogate(status) && !HasLoneSurrogate(playlistName))
    verdict.Expect(!HasLoneSurrogate(tip), "the tooltip cut a character in half");
}

}  // namespace

std::string CheckStoredData(std::span<const std::uint8_t> input) {
  ByteStream in(input);
  Verdict verdict;

  // The set-up: zone, start, switches, then the stored values.
  const std::uint8_t flags = in.Byte();
  const std::unique_ptr<ZoneRule> zone = ZoneFor(flags, in.Byte());
  const UtcMs start = kEpoch1990 + static_cast<UtcMs>(in.Word(4)) * kMsPerSecond + in.Word(2) % 1000;
  const auto snoozeStored = static_cast<std::int32_t>(in.Word(4));
  const std::uint8_t problemBits = in.Byte();
  // The modulo makes any byte a valid length, here 0 to 26. If fewer bytes are left, Take returns
  // those, so a truncated input is still a usable case.
  const std::size_t alarmBytes = in.Byte() % (kMaxAlarmBytes + 1);
  const std::size_t playlistBytes = in.Byte() % (kMaxPlaylistBytes + 1);
  const std::size_t nameUnits = in.Byte() % (kMaxNameUnits + 1);
  const std::size_t firstDayLength = in.Byte() % (kMaxFirstDayText + 1);

  const std::vector<std::uint8_t> storedAlarms = in.Take(alarmBytes);
  const std::vector<std::uint8_t> storedPlaylist = in.Take(playlistBytes);
  std::wstring playlistName;
  for (std::size_t i = 0; i < nameUnits; ++i) playlistName += static_cast<wchar_t>(in.Word(2));
  std::wstring firstDayAnswer;
  for (std::size_t i = 0; i < firstDayLength; ++i) firstDayAnswer += static_cast<wchar_t>(in.Byte());

  const DayNames names = NamesWithFirstDay(firstDayAnswer);
  verdict.Expect(names.m_firstDayOfWeek == ExpectedFirstDay(firstDayAnswer), "the first day of the week misread");

  std::vector<AlarmEntry> alarms = DecodeAlarms(storedAlarms);
  CheckAlarmCodec(storedAlarms, alarms, verdict);
  CheckPlaylistCodec(storedPlaylist, verdict);
  CheckReadings(snoozeStored, verdict);
  // Uses the alarm and playlist bytes a second time as kept state, so it needs no input of its
  // own.
  CheckKeptState(storedAlarms, storedPlaylist, *zone, start, alarms, verdict);
  for (const AlarmEntry& alarm : alarms) CheckLabel(alarm, names, verdict);
  const unsigned snoozeMinutes = static_cast<std::uint8_t>(FrameSnoozeReading(snoozeStored));

  FrameModel frame(*zone, names, verdict);
  frame.SetEnabled(flags & 0x04);
  UtcMs now = start;
  // From here on failures carry a step and an instant; loading and the first check are step 0.
  verdict.At(0, now);
  frame.Load(alarms, now);
  frame.Check(now);
  int checks = 1;

  // Then one step per three bytes: an operation, a count and an argument.
  for (int step = 1; step <= kMaxSteps && !in.AtEnd() && !verdict.Failed() && checks < kMaxChecks; ++step) {
    const std::uint8_t op = in.Byte();
    // The low three bits are the operation and the high five the count: 0x2A is operation 2 with
    // count 5. A step cut off by the end of the input gets zeros for its argument.
    const unsigned count = op >> 3;
    const std::uint32_t arg = in.Word(2);
    verdict.At(step, now);
    switch (op & 7) {
      case 0:  // the minute thread: checks just after each minute turns
        for (unsigned i = 0; i <= count && checks < kMaxChecks; ++i, ++checks) {
          // From 7:30:20.000 with an argument of 250 this adds 40,250 ms and lands on 7:31:00.250,
          // up to 999 ms after the minute turns.
          now += kMsPerMinute - MsIntoLocalMinute(*zone, now) + arg % 1000;
          verdict.At(step, now);
          frame.Check(now);
        }
        break;
      case 1:  // asleep, then the resume's check
        // Up to 65,535 minutes, about 45 days, which is well past the eight days the clock looks
        // back.
        now += static_cast<std::int64_t>(arg) * kMsPerMinute + count * kMsPerSecond;
        frame.Check(now), ++checks;
        break;
      case 2:  // the clock set back by hand
        now -= static_cast<std::int64_t>(arg) * kMsPerMinute + count * kMsPerSecond;
        frame.Check(now), ++checks;
        break;
      case 3:  // a late or early wake of the minute thread
        // From nothing to about 35 minutes. An argument of 0 checks the same instant twice, which
        // must decide nothing.
        now += static_cast<std::int64_t>(arg) * (count + 1);
        frame.Check(now), ++checks;
        break;
      case 4:
        frame.SetEnabled(!frame.Enabled());
        break;
      case 5:
        frame.StartSnooze(now, snoozeMinutes);
        break;
      case 6:
        frame.CancelSnooze();
        break;
      default:
        switch (count & 3) {
          case 0: {  // an edit in the dialog, saved and loaded again
            if (!alarms.empty()) {
              AlarmEntry& edited = alarms[arg % alarms.size()];
              // The upper three bits of the count choose which bit of the day byte flips.
              edited.m_days ^= static_cast<std::uint8_t>(1u << (count >> 2));
              // Bit 15 of the argument asks for a new time as well. 0x8707 gives hour 135 % 24 =
              // 15 and minute 34567 % 60 = 7, so 15:07.
              if (arg & 0x8000) edited.SetTime(static_cast<int>((arg >> 8) % 24), static_cast<int>(arg % 60));
            }
            const std::vector<std::uint8_t> saved = EncodeAlarms(alarms);
            verdict.Expect(DecodeAlarms(saved) == alarms, "an edited alarm list does not load back");
            alarms = DecodeAlarms(saved);
            for (const AlarmEntry& alarm : alarms) CheckLabel(alarm, names, verdict);
            frame.Load(alarms, now);
            break;
          }
          case 1: frame.Turn(ToLocal(*zone, now).wDayOfWeek, now, false); break;
          case 2: frame.Turn(ToLocal(*zone, now).wDayOfWeek, now, true); break;
          // The remainder runs from -8 to 8, so days on both sides of the week are tried; bit 8 of
          // the argument chooses between advancing and skipping.
          default: frame.Turn(static_cast<int>(static_cast<std::int8_t>(arg)) % 9, now, (arg >> 8) & 1); break;
        }
        break;
    }
  }
  // Runs after a failure as well, which is harmless because the verdict keeps the earlier message.
  // The status text exists by now, as the first check made one.
  CheckTooltip(frame.LastStatus(), playlistName, problemBits, verdict);
  return verdict.Take();
}
