// What the frame and the dialog make of the stored numbers: window-free, so it runs natively
// under the sanitizers too.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "settings/SettingReadings.h"

namespace {

TEST(SettingReadings, SnoozeAndRampAsEachReaderTakesThem) {
  struct Row {
    std::int32_t stored;
    int frameSnooze, dialogSnooze, ramp;
  };
  const Row rows[] = {
      {7, 7, 7, 10},
      {1, 1, 1, 10},
      {60, 60, 60, 60},
      {61, 60, 60, 61},
      {0, 1, 1, 10},
      {300, 44, 60, 120},       // the frame keeps the low 8 bits, the dialog clamps the number
      {256 + 75, 60, 60, 120},  // low byte 75
      {256, 1, 60, 120},        // low byte 0
      {-1, 60, 1, 10},          // low byte 255
      {std::numeric_limits<std::int32_t>::max(), 60, 60, 120},
      {std::numeric_limits<std::int32_t>::min(), 1, 1, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored);
    EXPECT_EQ(row.frameSnooze, FrameSnoozeReading(row.stored));
    EXPECT_EQ(row.dialogSnooze, DialogSnoozeReading(row.stored));
    EXPECT_EQ(row.ramp, RampSecondsReading(row.stored));
  }
}

}  // namespace
