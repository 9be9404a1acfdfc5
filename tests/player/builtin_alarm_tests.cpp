// The built-in alarm: the WAVE reader on made-up files, the tone the program carries, and the
// real wave-out API under Wine, where a machine without a sound card must fail cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "player/BuiltInAlarm.h"
#include "support/WaveFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends one RIFF chunk: four tag bytes, the size field, then the body. The size field takes
// whatever the caller claims, so a case can lie about it, while the padding goes by the real body:
// five bytes get a sixth, zero, which the size does not count.
void PutChunk(Bytes& out, const char* tag, const Bytes& body, std::uint32_t claimedSize) {
  out.insert(out.end(), tag, tag + 4);
  Put32(out, claimedSize);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2) out.push_back(0);
}

// The result is 16 bytes, 2 + 2 + 4 + 4 + 2 + 2, in the field order of a PCM format chunk. The
// case that needs a shorter one passes raw bytes instead.
Bytes Fmt(unsigned formatTag, unsigned channels, std::uint32_t rate, unsigned bits) {
  Bytes fmt;
  Put16(fmt, formatTag);
  Put16(fmt, channels);
  Put32(fmt, rate);
  Put32(fmt, 12345);  // wrong on purpose: the reader works these out itself
  Put16(fmt, 7);
  Put16(fmt, bits);
  return fmt;
}

struct Chunk {
  const char* tag;
  Bytes body;
  std::int64_t claimedSize = -1;  // -1: the body's own size
};

// The size after the RIFF tag counts the form and the chunks with their headers, but not the first
// eight bytes of the file. For the 16-bit mono case it is 4 + (8 + 16) + (8 + 4) = 40, in a file
// of 48 bytes.
Bytes Riff(const std::vector<Chunk>& chunks, const char* form = "WAVE") {
  Bytes inner(form, form + 4);
  for (const Chunk& c : chunks)
    PutChunk(inner, c.tag, c.body,
             c.claimedSize < 0 ? static_cast<std::uint32_t>(c.body.size()) : static_cast<std::uint32_t>(c.claimedSize));
  Bytes file{'R', 'I', 'F', 'F'};
  Put32(file, static_cast<std::uint32_t>(inner.size()));
  file.insert(file.end(), inner.begin(), inner.end());
  return file;
}

struct WaveCase {
  const char* name;
  Bytes file;
  bool accepted;
  // Compared only for accepted files, so the rejected rows leave these at zero.
  unsigned channels = 0, bits = 0;
  std::size_t sampleBytes = 0;
};

TEST(ParseWave, AcceptsIntegerPcmAndRejectsEverythingElse) {
  const Bytes four(4, 0x11), five(5, 0x22);
  const WaveCase cases[] = {
      {"16-bit mono", Riff({{"fmt ", Fmt(1, 1, 22050, 16)}, {"data", four}}), true, 1, 16, 4},
      {"8-bit stereo", Riff({{"fmt ", Fmt(1, 2, 8000, 8)}, {"data", four}}), true, 2, 8, 4},
      {"an odd chunk before the data is padded", Riff({{"fmt ", Fmt(1, 1, 22050, 16)}, {"LIST", five}, {"data", four}}),
       true, 1, 16, 4},
      {"a part frame at the end is dropped", Riff({{"fmt ", Fmt(1, 2, 22050, 16)}, {"data", Bytes(6, 1)}}), true, 2,
       16, 4},
      {"data shorter than one frame", Riff({{"fmt ", Fmt(1, 2, 22050, 16)}, {"data", Bytes(3, 1)}}), false},
      {"no data chunk", Riff({{"fmt ", Fmt(1, 1, 22050, 16)}}), false},
      {"no format chunk", Riff({{"data", four}}), false},
      {"floating point", Riff({{"fmt ", Fmt(3, 1, 22050, 32)}, {"data", four}}), false},
      {"24-bit", Riff({{"fmt ", Fmt(1, 1, 22050, 24)}, {"data", Bytes(6, 1)}}), false},
      {"no channels", Riff({{"fmt ", Fmt(1, 0, 22050, 16)}, {"data", four}}), false},
      {"absurd rate", Riff({{"fmt ", Fmt(1, 1, 5, 16)}, {"data", four}}), false},
      {"short format chunk", Riff({{"fmt ", Bytes(10, 1)}, {"data", four}}), false},
      {"data claims more than the file has", Riff({{"fmt ", Fmt(1, 1, 22050, 16)}, {"data", four, 0x7FFFFFF0}}), false},
      {"not a WAVE form", Riff({{"fmt ", Fmt(1, 1, 22050, 16)}, {"data", four}}, "AVI "), false},
      {"too short for a header", Bytes{'R', 'I', 'F', 'F', 0, 0}, false},
      {"empty", Bytes{}, false},
  };
  for (const WaveCase& c : cases) {
    const std::optional<PcmSound> sound = ParseWave(c.file);
    // An assertion, because the checks below dereference the sound: a wrong verdict has to end the
    // test here.
    ASSERT_EQ(c.accepted, sound.has_value()) << c.name;
    if (!sound) continue;
    EXPECT_EQ(WAVE_FORMAT_PCM, sound->format.wFormatTag) << c.name;
    EXPECT_EQ(c.channels, sound->format.nChannels) << c.name;
    EXPECT_EQ(c.bits, sound->format.wBitsPerSample) << c.name;
    // Fmt wrote 7 and 12345 into these derived fields, so this check and the next hold only if the
    // reader did its own sums. For 16-bit stereo at 22050 that is 2 * 16 / 8 = 4 bytes a frame and
    // 88200 bytes a second.
    EXPECT_EQ(c.channels * c.bits / 8, sound->format.nBlockAlign) << c.name;
    EXPECT_EQ(sound->format.nSamplesPerSec * sound->format.nBlockAlign, sound->format.nAvgBytesPerSec) << c.name;
    EXPECT_EQ(c.sampleBytes, sound->samples.size()) << c.name;
    // The samples point into the file, at the data chunk's body.
    EXPECT_GE(sound->samples.data(), c.file.data()) << c.name;
    EXPECT_LE(sound->samples.data() + sound->samples.size(), c.file.data() + c.file.size()) << c.name;
  }
}

TEST(AlarmTone, IsASecondsLongLoopOfUnclippedPcmThatStartsAndEndsInSilence) {
  const std::optional<PcmSound> sound = ParseWave(AlarmSoundResource(nullptr));
  ASSERT_TRUE(sound) << "the program carries no playable alarm sound";
  ASSERT_EQ(16, sound->format.wBitsPerSample);
  ASSERT_EQ(1, sound->format.nChannels);
  // Two bytes a sample, which holds only because 16 bits and one channel were asserted above.
  const std::size_t count = sound->samples.size() / 2;
  const double seconds = static_cast<double>(count) / sound->format.nSamplesPerSec;
  EXPECT_GE(seconds, 1.0);
  EXPECT_LE(seconds, 5.0);
  // Joins the low byte with the high one and reads the result as signed: 0x38 and 0xFF make
  // 0xFF38, which is -200.
  auto sample = [&](std::size_t i) {
    return static_cast<std::int16_t>(sound->samples[2 * i] | sound->samples[2 * i + 1] << 8);
  };
  // The absolute value is taken as an int, so a sample of -32768 gives 32768 without overflow and
  // counts as clipped.
  int peak = 0;
  for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(sample(i)));
  EXPECT_GT(peak, 8000) << "too quiet to wake anybody";
  EXPECT_LT(peak, 32000) << "clipped";
  // The loop joins end to start without a click.
  EXPECT_LT(std::abs(sample(0)), 200);
  EXPECT_LT(std::abs(sample(count - 1)), 200);
}

// Runs the body on its own thread and fails the test if the device keeps it longer than a
// sleeping user could wait for the dialog.
template <class Body>
void WithoutHanging(Body body) {
  auto done = std::async(std::launch::async, body);
  ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(15))) << "the wave-out device hung";
  // Rethrows here, on the test's own thread, an exception that escaped the body.
  done.get();
}

TEST(BuiltInAlarm, PlaysTheToneThroughWaveOutOrSaysCleanlyThatThereIsNoDevice) {
  WithoutHanging([] {
    BuiltInAlarm alarm;
    // Either answer passes, so the test runs with or without a sound device; what Start returns
    // only has to agree with Sounding.
    const bool started = alarm.Start(0);
    EXPECT_EQ(started, alarm.Sounding());
    if (started) {
      std::printf("[          ] wave-out: the alarm tone plays\n");
      // The last step, 250, lies above the 100 used elsewhere as the loudest; the calls only have
      // to come back.
      for (unsigned volume : {31u, 65u, 100u, 250u}) alarm.SetVolume(volume);
      alarm.Pause();
      alarm.Resume();
      // Starting again while it sounds restarts it on a fresh device.
      EXPECT_TRUE(alarm.Start(100));
      EXPECT_TRUE(alarm.Sounding());
    } else {
      // MMSYSERR_INVALPARAM is what a module without the tone reports in the test below, so seeing
      // it here would mean the resource was not found, not that the device was missing.
      std::printf("[          ] wave-out: no device (MMRESULT %u)\n", alarm.LastError());
      // The tone itself is fine; only the device is missing.
      EXPECT_NE(static_cast<MMRESULT>(MMSYSERR_INVALPARAM), alarm.LastError());
      EXPECT_NE(static_cast<MMRESULT>(MMSYSERR_NOERROR), alarm.LastError());
      alarm.SetVolume(50);
      alarm.Pause();
      alarm.Resume();
    }
    alarm.Stop();
    EXPECT_FALSE(alarm.Sounding());
    alarm.Stop();  // twice is harmless
  });
}

TEST(BuiltInAlarm, AModuleWithoutTheToneOpensNoDevice) {
  // Every Windows process has kernel32.dll loaded, so the handle needs no loading and no release.
  BuiltInAlarm alarm(::GetModuleHandleW(L"kernel32.dll"));
  EXPECT_FALSE(alarm.Start(100));
  EXPECT_FALSE(alarm.Sounding());
  EXPECT_EQ(static_cast<MMRESULT>(MMSYSERR_INVALPARAM), alarm.LastError());
}

}  // namespace
