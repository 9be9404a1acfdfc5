/*
 * Deadlines on both clocks share one unsorted list and are compared by the time left on each one's
 * own clock. Looking up the earliest changes nothing, while taking the due ones removes them, so a
 * repeating timer has to be set again.
 */
#include "app/Deadlines.h"

#include <algorithm>

void DeadlineQueue::Set(Id id, TimeBase base, std::int64_t at) {
  // Dropping the old entry first keeps each id unique, and the replacement goes to the back of the
  // order for ties.
  Cancel(id);
  m_deadlines.push_back({id, base, at, m_nextOrder++});
}

void DeadlineQueue::Cancel(Id id) {
  std::erase_if(m_deadlines, [id](const Deadline& deadline) { return deadline.id == id; });
}

bool DeadlineQueue::Has(Id id) const { return At(id).has_value(); }

std::optional<std::int64_t> DeadlineQueue::At(Id id) const {
  for (const Deadline& deadline : m_deadlines)
    if (deadline.id == id) return deadline.at;
  return std::nullopt;
}

std::int64_t DeadlineQueue::Remaining(const Deadline& deadline, const ClockReading& now) {
  // Awake time is unsigned and only grows; a deadline set from an earlier reading may lie behind it.
  const std::int64_t reference = deadline.base == TimeBase::kWall ? now.wall : static_cast<std::int64_t>(now.awake);
  // Negative once overdue: due at 5000 and read at 5200 gives -200.
  return deadline.at - reference;
}

std::optional<std::int64_t> DeadlineQueue::DelayToEarliest(const ClockReading& now) const {
  const std::optional<Next> next = Earliest(now);
  if (!next) return std::nullopt;
  return next->delay;
}

std::optional<DeadlineQueue::Next> DeadlineQueue::Earliest(const ClockReading& now) const {
  std::optional<Next> earliest;
  for (const Deadline& deadline : m_deadlines) {
    const std::int64_t remaining = std::max<std::int64_t>(0, Remaining(deadline, now));
    // Overdue deadlines all count as 0 here, so among them the one set first is reported, not the
    // latest one.
    if (!earliest || remaining < earliest->delay) earliest = Next{deadline.id, deadline.base, deadline.at, remaining};
  }
  return earliest;
}

std::vector<DeadlineQueue::Id> DeadlineQueue::TakeDue(const ClockReading& now) {
  // Copies, because Cancel below erases from the list itself.
  std::vector<Deadline> due;
  for (const Deadline& deadline : m_deadlines)
    if (Remaining(deadline, now) <= 0) due.push_back(deadline);
  // Each clock's lateness orders them: the one that fell due longest ago comes first.
  std::sort(due.begin(), due.end(), [&](const Deadline& a, const Deadline& b) {
    const std::int64_t ra = Remaining(a, now), rb = Remaining(b, now);
    return ra != rb ? ra < rb : a.order < b.order;
  });
  std::vector<Id> ids;
  for (const Deadline& deadline : due) {
    Cancel(deadline.id);
    ids.push_back(deadline.id);
  }
  return ids;
}
