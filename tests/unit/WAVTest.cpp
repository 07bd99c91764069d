/*
 * Pins down what WAV::make returns: a 44-byte header for one channel of 16-bit samples, then the
 * PCM as given. One test compares the whole output with a literal, the next reads single fields
 * back for several sizes and rates, and the last two take a half-second recording and a rate the
 * header cannot hold.
 */
#include "client/WAV.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace velmora;

namespace {

// Reads from the highest offset down, so 80 3e 00 00 gives 0x3e80 = 16000. Without the unsigned
// cast, a byte such as 0x80 could sign-extend and spoil the upper bits.
std::uint32_t u32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

std::uint16_t u16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

TEST(WAV, HeaderIsTheCanonicalFortyFourBytesInLittleEndianOrder)
{
    const std::string pcm("\x01\x80\xff\x7f", 4);
    // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
    // The literal is split before "data" because d and a are hex digits and would join the
    // preceding \x00 escape.
    const std::string expected = std::string("RIFF\x28\x00\x00\x00"
                                             "WAVE"
                                             "fmt \x10\x00\x00\x00"
                                             "\x01\x00\x01\x00"
                                             "\x80\x3e\x00\x00"
                                             "\x00\x7d\x00\x00"
                                             "\x02\x00\x10\x00"
                                             "data\x04\x00\x00\x00",
                                             44) +
                                 pcm;
    EXPECT_EQ(WAV::make(pcm, 16000), expected);
}

struct SizeCase {
    const char* name;
    std::string pcm;
    std::uint32_t rate;
};

TEST(WAV, SizesAndRateFollowTheInputAndThePCMFollowsUnchanged)
{
    std::string ramp;
    // 7 shares no factor with 256, so 512 steps produce each byte value exactly twice.
    for (int i = 0; i < 512; ++i)
        ramp.push_back(static_cast<char>(i * 7));
    const SizeCase cases[] = {
        {"empty recording", "", 16000},
        {"every byte value, in order", ramp, 16000},
        {"a rate whose byte rate needs the high bytes", std::string(6, '\x55'), 96000},
        {"the largest rate that still fits", "", 0x7fffffff},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string wav = WAV::make(test.pcm, test.rate);
        const auto length = static_cast<std::uint32_t>(test.pcm.size());
        // Stops this test on a wrong size, before the reads at fixed offsets below.
        ASSERT_EQ(wav.size(), 44 + test.pcm.size());
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the
        // PCM.
        EXPECT_EQ(u32(wav, 4), length + 36);
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32(wav, 16), 16u);
        EXPECT_EQ(u16(wav, 20), 1u);
        EXPECT_EQ(u16(wav, 22), 1u);
        EXPECT_EQ(u32(wav, 24), test.rate);
        EXPECT_EQ(u32(wav, 28), test.rate * 2);
        EXPECT_EQ(u16(wav, 32), 2u);
        EXPECT_EQ(u16(wav, 34), 16u);
        EXPECT_EQ(wav.substr(36, 4), "data");
        EXPECT_EQ(u32(wav, 40), length);
        EXPECT_EQ(wav.substr(44), test.pcm);
    }
}

TEST(WAV, HalfASecondOfSilenceMakesTheSixteenThousandFortyFourByteUpload)
{
    // 16000 bytes are 8000 two-byte samples, half a second at 16000 a second.
    const std::string wav = WAV::make(std::string(16000, '\0'), 16000);
    EXPECT_EQ(wav.size(), 16044u);
    EXPECT_EQ(u32(wav, 4), 16036u);
    EXPECT_EQ(u32(wav, 28), 32000u);
    EXPECT_EQ(u32(wav, 40), 16000u);
}

TEST(WAV, ARateTooLargeForTheByteRateFieldIsRefused)
{
    // Doubled, this rate is 0x100000000, one more than 32 bits can hold; 0x7fffffff above still
    // gives 0xfffffffe.
    EXPECT_THROW(WAV::make("", 0x80000000u), std::length_error);
}

} // namespace
