/*
 * Builds a WAV file in memory by writing the header fields in order and then appending the samples
 * untouched.
 */
#include "client/WAV.h"

#include <limits>
#include <stdexcept>

namespace velmora::WAV {

namespace {

// Low byte first whatever the host's byte order: 16 at width 2 gives 10 00 in hex. Width must not
// exceed 4, as shifting by 32 is undefined.
void appendLE(std::string& out, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

std::string make(const std::string& pcm16, std::uint32_t sampleRate)
{
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    // Must precede the narrowing cast and the sums below, which would otherwise wrap silently.
    if (pcm16.size() > kMax - 36 || sampleRate > kMax / 2)
        throw std::length_error("WAV: too much audio for a 32-bit RIFF header");
    const auto dataSize = static_cast<std::uint32_t>(pcm16.size());

    std::string out;
    out.reserve(44 + pcm16.size());
    out += "RIFF";
    // Counts what follows this field: the 44 header bytes less the first 8, plus the samples.
    appendLE(out, dataSize + 36, 4);
    out += "WAVE";
    out += "fmt ";
    appendLE(out, 16, 4); // format chunk size
    appendLE(out, 1, 2);  // integer PCM
    appendLE(out, 1, 2);  // one channel
    appendLE(out, sampleRate, 4);
    appendLE(out, sampleRate * 2, 4); // byte rate
    appendLE(out, 2, 2);              // block alignment
    appendLE(out, 16, 2);             // bits per sample
    out += "data";
    appendLE(out, dataSize, 4);
    out += pcm16;
    return out;
}

} // namespace velmora::WAV
