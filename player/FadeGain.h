// The fade-in of the music Rousely plays itself: the same curve as the ramp that raises iTunes'
// volume (silent at the start, then 31, 32, ... 100, one step per rampSeconds * 1000 / 70 ms),
// applied by scaling the samples.
#pragma once

#include <cstdint>
#include <span>

namespace fade {
constexpr int kSteps = 70;
constexpr unsigned kFirstVolume = 31;
constexpr unsigned kFullVolume = 100;
}  // namespace fade

// The milliseconds between two steps of a ramp over so many seconds (rounded down, as the ramp's).
std::int64_t FadeStepMs(int rampSeconds);

// The volume, 0..100, at elapsedMs into the ringing: 0 until the first step, then one more per
// step from 31 to 100. A ramp of no length plays at full volume at once.
unsigned FadeVolumeAt(std::int64_t elapsedMs, int rampSeconds);

// Scales 16-bit samples by volume / 100 in place; above 100 counts as 100, so nothing clips.
void ScaleSamples(std::span<std::int16_t> samples, unsigned volume);
