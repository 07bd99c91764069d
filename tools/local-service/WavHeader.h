#pragma once

#include <string>
#include <string_view>

namespace velmora::localservice::WavHeader {

/// Checks that `wav` is a canonical 44-byte-header PCM WAV, 16-bit mono at 16 kHz, whose sizes
/// agree with its length. Returns an empty string when it is, else what is wrong.
std::string problem(std::string_view wav);

} // namespace velmora::localservice::WavHeader
