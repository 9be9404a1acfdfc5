/*
 * Turns the power API's answers into one verdict, a refusal outranking modern standby.
 */
#include "app/WakeCheck.h"

namespace {

// A setting that was not read forbids nothing.
bool Forbids(const std::optional<unsigned long>& allow) { return allow && (*allow == 0 || *allow == 2); }

}  // namespace

WakeVerdict JudgeWake(const WakeAnswers& answers) {
  if (answers.armError == kErrorNotSupported || Forbids(answers.allowWakeAc) || Forbids(answers.allowWakeDc))
    return WakeVerdict::kWillNotWake;
  if (answers.modernStandby) return WakeVerdict::kMayNotWake;
  return WakeVerdict::kWakes;
}
