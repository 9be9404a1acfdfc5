/*
 * Pins the sixteen-byte form of a PlaylistIds: four signed 32-bit integers, least significant byte
 * first. Decoding is checked against literal bytes, and encoding against literal bytes and a trip
 * back through the decoder, so the same mistake made in both directions does not pass. These
 * checks rest on the equality operator, which has a test of its own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "player/PlaylistIds.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FromBytesCase {
  const char* what;
  Bytes bytes;
  PlaylistIds expected;
};

TEST(PlaylistIdsTest, ReadsFourLittleEndianIntegersInItunesOrder) {
  // Fewer than sixteen bytes give the default PlaylistIds, even when three whole integers are
  // there, as in the fifteen-byte row.
  const FromBytesCase cases[] = {
      {"small values", {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}, {1, 2, 3, 4}},
      {"byte order",
       {0x78, 0x56, 0x34, 0x12, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0x80, 0xff, 0xff, 0xff, 0x7f},
       {0x12345678, 0x04030201, INT32_MIN, INT32_MAX}},
      {"negative", {0xff, 0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0}, {-1, -2, 0, 0}},
      {"bytes past the sixteenth are ignored",
       {5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 9, 9, 9},
       {5, 6, 7, 8}},
      {"empty value", {}, {}},
      {"one byte", {7}, {}},
      {"fifteen bytes", {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaylistIdsFromBytes(c.bytes), c.expected) << c.what;
  }
}

TEST(PlaylistIdsTest, WritesSixteenBytesThatReadBackTheSame) {
  const PlaylistIds cases[] = {{}, {1, 2, 3, 4}, {-1, INT32_MIN, INT32_MAX, 0x0badf00d}};
  for (const auto& ids : cases) {
    const Bytes bytes = PlaylistIdsToBytes(ids);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(PlaylistIdsFromBytes(bytes), ids);
  }
  EXPECT_EQ(PlaylistIdsToBytes({0x12345678, -1, 0, 0x01020304}),
            (Bytes{0x78, 0x56, 0x34, 0x12, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0x04, 0x03, 0x02, 0x01}));
}

TEST(PlaylistIdsTest, EqualityLooksAtAllFourIds) {
  const PlaylistIds base{1, 2, 3, 4};
  EXPECT_EQ(base, (PlaylistIds{1, 2, 3, 4}));
  // One field differs per line, so a comparison that skips a field fails on its line.
  EXPECT_NE(base, (PlaylistIds{9, 2, 3, 4}));
  EXPECT_NE(base, (PlaylistIds{1, 9, 3, 4}));
  EXPECT_NE(base, (PlaylistIds{1, 2, 9, 4}));
  EXPECT_NE(base, (PlaylistIds{1, 2, 3, 9}));
}

}  // namespace
