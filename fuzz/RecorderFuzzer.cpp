// Capture buffers come from sound servers and drivers: any native format, buffers that do not
// match it, and any sample values (NaN, infinities, huge floats). The recorder must not crash
// or reach undefined behaviour, and what it keeps is exactly what it handed out in chunks.
#include "FuzzCheck.h"
#include "audio/AudioRecorder.h"
#include "platform/sim/SimAudioInput.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace velmora;
using platform::AudioFormat;
using platform::SampleFormat;

namespace {

AudioFormat consumeFormat(FuzzedDataProvider& input)
{
    static constexpr double kRates[] = {8000, 11025, 16000, 22050, 44100, 48000, 96000, 192000};
    AudioFormat format;
    format.sampleRate =
        input.ConsumeBool() ? input.PickValueInArray(kRates) : input.ConsumeFloatingPoint<double>();
    format.channels = input.ConsumeIntegralInRange<std::uint32_t>(0, 36);
    format.sampleFormat =
        input.PickValueInArray({SampleFormat::float32, SampleFormat::int16, SampleFormat::int32});
    format.interleaved = input.ConsumeBool();
    return format;
}

std::size_t bytesPerSample(SampleFormat format)
{
    return format == SampleFormat::int16 ? 2 : 4;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const AudioFormat device = consumeFormat(input);
    auto microphone = std::make_shared<sim::SimAudioInput>(device);
    auto recorder = std::make_shared<AudioRecorder>(microphone);
    std::string chunks;
    recorder->onChunk = [&chunks](const std::string& chunk) { chunks += chunk; };
    if (recorder->start())
        return 0;

    while (input.remaining_bytes() > 0) {
        // Mostly the device's own format; now and then anything at all.
        const AudioFormat format =
            input.ConsumeIntegralInRange<int>(0, 3) == 0 ? consumeFormat(input) : device;
        const auto frames = input.ConsumeIntegralInRange<std::uint32_t>(0, 6000);
        const bool planar = !format.interleaved && format.channels > 1;
        const std::size_t planeCount = planar ? format.channels : 1;
        const std::size_t planeBytes = std::size_t(frames) * bytesPerSample(format.sampleFormat) *
                                       (planar ? 1 : std::max(1u, format.channels));

        // Samples come from the input as raw bytes; what the input lacks is silence.
        std::vector<std::vector<unsigned char>> storage(planeCount);
        platform::AudioBuffer buffer{format, frames, {}};
        for (auto& plane : storage) {
            plane = input.ConsumeBytes<unsigned char>(planeBytes);
            plane.resize(planeBytes);
            buffer.planes.push_back(plane.data());
        }
        if (input.ConsumeIntegralInRange<int>(0, 15) == 0 && !buffer.planes.empty())
            buffer.planes.pop_back(); // a buffer missing a plane
        microphone->feed(buffer);
    }

    const std::string recording = recorder->stop();
    FUZZ_CHECK(recording == chunks);
    FUZZ_CHECK(recording.size() % 2 == 0);
    return 0;
}
