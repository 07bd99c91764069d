/*
 * Checks a WAV header field by field at fixed offsets and names the first mismatch; a file with
 * extra chunks before its data is refused.
 */
#include "WavHeader.h"

#include <cstdint>

namespace velmora::localservice::WavHeader {
namespace {

// Reads a little-endian number of up to four bytes: 80 3E 00 00 gives 0x3E80, or 16000.
std::uint32_t little(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

} // namespace

std::string problem(std::string_view wav)
{
    // Must come first: the reads below go up to byte 43.
    if (wav.size() < 44)
        return "shorter than a WAV header";
    if (wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE")
        return "not a RIFF/WAVE file";
    // The RIFF size leaves out its own first 8 bytes: one second of audio makes 32044 bytes, with
    // 32036 here and 32000 in the data chunk.
    if (little(wav, 4, 4) != wav.size() - 8)
        return "RIFF size does not match the length";
    if (wav.substr(12, 4) != "fmt " || little(wav, 16, 4) != 16)
        return "no 16-byte format chunk at offset 12";
    if (little(wav, 20, 2) != 1)
        return "not integer PCM";
    if (little(wav, 22, 2) != 1)
        return "not mono";
    const auto rate = little(wav, 24, 4);
    if (rate != 16000)
        return "sample rate is not 16000";
    if (little(wav, 28, 4) != rate * 2 || little(wav, 32, 2) != 2 || little(wav, 34, 2) != 16)
        return "not 16-bit samples";
    if (wav.substr(36, 4) != "data")
        return "no data chunk at offset 36";
    if (little(wav, 40, 4) != wav.size() - 44)
        return "data size does not match the length";
    return {};
}

} // namespace velmora::localservice::WavHeader
