#include "player/FadeGain.h"

#include <algorithm>

std::int64_t FadeStepMs(int rampSeconds) { return std::int64_t{rampSeconds} * 1000 / fade::kSteps; }

unsigned FadeVolumeAt(std::int64_t elapsedMs, int rampSeconds) {
  const std::int64_t step = FadeStepMs(rampSeconds);
  if (step <= 0) return fade::kFullVolume;
  if (elapsedMs < step) return 0;
  const std::int64_t steps = elapsedMs / step;
  if (steps >= fade::kSteps) return fade::kFullVolume;
  return fade::kFirstVolume + static_cast<unsigned>(steps - 1);
}

void ScaleSamples(std::span<std::int16_t> samples, unsigned volume) {
  if (volume >= fade::kFullVolume) return;
  // 32767 * 99 fits an int32 with room to spare; dividing truncates towards zero, so a sample
  // never grows and both halves of a wave shrink alike.
  const std::int32_t v = static_cast<std::int32_t>(volume);
  for (std::int16_t& s : samples) s = static_cast<std::int16_t>(std::int32_t{s} * v / 100);
}
