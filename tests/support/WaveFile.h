// Writing WAVE files for the music tests: little-endian fields and a whole 16-bit PCM file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Little-endian fields, into a std::string or a byte vector alike.
template <class Bytes>
void Put16(Bytes& out, unsigned value) {
  using Byte = typename Bytes::value_type;
  out.push_back(static_cast<Byte>(value & 0xFF));
  out.push_back(static_cast<Byte>((value >> 8) & 0xFF));
}
template <class Bytes>
void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A 16-bit PCM WAVE file of these samples (interleaved).
inline std::string Wave(std::uint32_t rate, unsigned channels, const std::vector<std::int16_t>& samples) {
  std::string out = "RIFF";
  Put32(out, static_cast<std::uint32_t>(36 + samples.size() * 2));
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, channels);
  Put32(out, rate);
  Put32(out, rate * channels * 2);
  Put16(out, channels * 2);
  Put16(out, 16);
  out += "data";
  Put32(out, static_cast<std::uint32_t>(samples.size() * 2));
  for (std::int16_t s : samples) Put16(out, static_cast<std::uint16_t>(s));
  return out;
}
