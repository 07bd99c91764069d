#pragma once

#include <cstdint>
#include <string>

namespace velmora::WAV {

/// Puts the canonical 44-byte RIFF/WAVE header (PCM, mono, 16-bit) in front of `pcm16`, which
/// follows unchanged. The PCM must stay below 4 GiB − 36 bytes and `sampleRate` × 2 must fit in
/// 32 bits; larger input throws std::length_error rather than produce a corrupt header.
std::string make(const std::string& pcm16, std::uint32_t sampleRate);

} // namespace velmora::WAV
