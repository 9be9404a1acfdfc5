// The helpers every test waits, rescues and writes music with: a fault here would make a test
// pass or hang for the wrong reason.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/WaitUntil.h"
#include "support/Watchdog.h"
#include "support/WaveFile.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WaitUntil, ReturnsAsSoonAsTheConditionHolds) {
  std::atomic<bool> done{false};
  std::thread later([&] {
    std::this_thread::sleep_for(50ms);
    done = true;
  });
  const auto began = Clock::now();
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 10s));
  // The 5 s limit sits between the 50 ms the flag needs and the 10 s bound, so a slow machine
  // still passes while a wait that runs to its bound fails.
  EXPECT_LT(Clock::now() - began, 5s) << "it waited on after the condition held";
  // Needed before the locals go: destroying a joinable std::thread ends the process, and the
  // thread writes to `done`.
  later.join();
}

TEST(WaitUntil, GivesUpAtTheBoundAndSaysSo) {
  int looks = 0;
  const auto began = Clock::now();
  // The comma expression counts the look and then yields false, so the condition never holds.
  EXPECT_FALSE(WaitUntil([&] { return ++looks, false; }, 100ms, 10ms));
  const auto took = Clock::now() - began;
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 5s) << "the bound did not hold";
  EXPECT_GT(looks, 2) << "it did not look again while it waited";
}

// What comes just as the time runs out still counts: the last look is after the bound, and a
// zero bound still looks once.
TEST(WaitUntil, TheLastLookIsAfterTheBound) {
  const auto end = Clock::now() + 60ms;
  // The step outlasts the bound: the first look fails, the 200 ms sleep runs past `end`, and only
  // the look after the loop can see the condition hold.
  EXPECT_TRUE(WaitUntil([&] { return Clock::now() >= end; }, 60ms, 200ms));
  EXPECT_TRUE(WaitUntil([] { return true; }, 0ms));
  int looks = 0;
  EXPECT_FALSE(WaitUntil([&] { return ++looks, false; }, 0ms));
  // With a zero bound the loop body is never entered, which leaves the single closing look.
  EXPECT_EQ(looks, 1);
}

TEST(Watchdog, StepsInOnlyOnceItsPatienceIsUp) {
  std::atomic<int> rescues{0};
  {
    Watchdog watchdog(50ms, [&] { ++rescues; });
    // Waiting for the rescue before Cancel matters, as a Cancel within the 50 ms would prevent it.
    ASSERT_TRUE(WaitUntil([&] { return rescues.load() == 1; }, 10s)) << "the rescue never came";
    EXPECT_TRUE(watchdog.Cancel()) << "it did not say it stepped in";
  }
  // The destructor has cancelled a second time by now; the thread was already joined, so the count
  // stays at one.
  EXPECT_EQ(rescues.load(), 1);
}

TEST(Watchdog, CancelledInTimeItDoesNothingAndDoesNotHoldTheTest) {
  std::atomic<int> rescues{0};
  const auto began = Clock::now();
  {
    Watchdog watchdog(60s, [&] { ++rescues; });
    EXPECT_FALSE(watchdog.Cancel());
  }
  {
    Watchdog dropped(60s, [&] { ++rescues; });  // cancelled by going
  }
  EXPECT_LT(Clock::now() - began, 10s) << "cancelling waited for the patience";
  EXPECT_EQ(rescues.load(), 0);
}

// Builds the value from the highest byte down, so 40 1F 00 00 gives 0x1F40, 8000. The cast to an
// unsigned byte keeps a negative char from spreading its sign over the upper bits. `at + 3` must
// lie inside the string.
std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}
unsigned Le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
}

TEST(Wave, HeaderDescribesTheSamplesThatFollowIt) {
  struct Case {
    std::uint32_t rate;
    unsigned channels;
    std::vector<std::int16_t> samples;
  };
  // 300 (0x012C) and 258 (0x0102) have unequal bytes, so a swapped order shows; the empty case
  // leaves a bare header. The stereo case has 4 samples, 8 data bytes: 52 bytes in all, a RIFF
  // size of 44 and 176400 bytes a second.
  const Case cases[] = {{8000, 1, {1, -1, 300}}, {44100, 2, {-32768, 32767, 0, 258}}, {22050, 1, {}}};
  for (const Case& c : cases) {
    const std::string wave = Wave(c.rate, c.channels, c.samples);
    const std::size_t data = c.samples.size() * 2;
    // Fatal on a mismatch, because the reads below index the string by fixed offsets.
    ASSERT_EQ(wave.size(), 44 + data) << c.rate;
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(wave, 4), 36 + data) << "the RIFF size is the file less its first 8 bytes";
    EXPECT_EQ(wave.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(wave, 16), 16u);
    EXPECT_EQ(Le16(wave, 20), 1u) << "integer PCM";
    EXPECT_EQ(Le16(wave, 22), c.channels);
    EXPECT_EQ(Le32(wave, 24), c.rate);
    EXPECT_EQ(Le32(wave, 28), c.rate * c.channels * 2) << "bytes a second";
    EXPECT_EQ(Le16(wave, 32), c.channels * 2) << "bytes a frame";
    EXPECT_EQ(Le16(wave, 34), 16u);
    EXPECT_EQ(wave.substr(36, 4), "data");
    EXPECT_EQ(Le32(wave, 40), data);
    for (std::size_t i = 0; i < c.samples.size(); ++i)
      EXPECT_EQ(static_cast<std::int16_t>(Le16(wave, 44 + 2 * i)), c.samples[i]) << "sample " << i;
  }
}

TEST(Wave, FieldsGoLittleEndianIntoTextsAndByteVectorsAlike) {
  std::string text;
  std::vector<std::uint8_t> bytes;
  Put32(text, 0x12345678);
  Put32(bytes, 0x12345678);
  Put16(text, 0xABCD);
  Put16(bytes, 0xABCD);
  // The low half goes first, 0x5678 as 78 56, then 0x1234 as 34 12.
  EXPECT_EQ(text, std::string("\x78\x56\x34\x12\xCD\xAB", 6));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB}));
}

}  // namespace
