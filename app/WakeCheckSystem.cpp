// The power API's answers for the wake check. Every call may fail (Wine answers few of them):
// a failure leaves the answer at "wakes", so no problem is made up.
#include <windows.h>
#include <powrprof.h>

#include <atomic>

#include "app/WakeCheck.h"

namespace {

std::atomic<unsigned long> g_armError{0};

// The sleep settings' group and its "Allow wake timers", as the power plans name them.
constexpr GUID kSleepGroup{0x238c9fa8, 0x0aad, 0x41ed, {0x83, 0xf4, 0x97, 0xbe, 0x24, 0x2c, 0x8f, 0x20}};
constexpr GUID kAllowWakeTimers{0xbd3b718a, 0x0680, 0x4d9d, {0x8a, 0xb2, 0xe1, 0xd2, 0xb4, 0xac, 0x80, 0x6d}};

// The scheme GUID PowerGetActiveScheme hands out, freed with LocalFree.
struct ActiveScheme {
  GUID* guid = nullptr;
  ActiveScheme() {
    if (::PowerGetActiveScheme(nullptr, &guid) != ERROR_SUCCESS) guid = nullptr;
  }
  ~ActiveScheme() {
    if (guid) ::LocalFree(guid);
  }
  ActiveScheme(const ActiveScheme&) = delete;
  ActiveScheme& operator=(const ActiveScheme&) = delete;
};

}  // namespace

void RememberWakeArmError(unsigned long error) { g_armError = error; }

WakeAnswers SystemWakeAnswers() {
  WakeAnswers answers;
  answers.armError = g_armError;
  {
    ActiveScheme scheme;
    if (scheme.guid) {
      DWORD value = 0;
      if (::PowerReadACValueIndex(nullptr, scheme.guid, &kSleepGroup, &kAllowWakeTimers, &value) == ERROR_SUCCESS)
        answers.allowWakeAc = value;
      if (::PowerReadDCValueIndex(nullptr, scheme.guid, &kSleepGroup, &kAllowWakeTimers, &value) == ERROR_SUCCESS)
        answers.allowWakeDc = value;
    }
  }
  SYSTEM_POWER_CAPABILITIES capabilities{};
  // Modern standby (AoAc) is the third byte after FastSystemS4, behind Hiberboot and
  // WakeAlarmPresent; older headers still call those bytes spare.
  if (::GetPwrCapabilities(&capabilities)) answers.modernStandby = capabilities.spare2[2] != 0;
  return answers;
}
