#include "VirtualMic.h"
#include "audio/AudioConverter.h"
#include "audio/AudioRecorder.h"
#include "platform/linux/audio/PulseAudioInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

using namespace velmora;
using linux_backend::PulseAudioInput;
using platform::AudioFormat;
using platform::SampleFormat;
using soundcheck::SoundServer;
using soundcheck::VirtualMic;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPhrase = "Съешь же ещё этих мягких французских булок, да выпей чаю.";

struct Wav {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::vector<std::int16_t> samples;
};

// Reads a PCM16 WAV file of any header layout (espeak-ng and sox write different ones).
Wav readWav(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    Wav wav;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        std::uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            std::memcpy(&wav.channels, bytes.data() + at + 10, 2);
            wav.rate = u32(at + 12);
        } else if (id == "data") {
            size = std::min<std::uint32_t>(size, std::uint32_t(bytes.size() - at - 8));
            wav.samples.resize(size / 2);
            std::memcpy(wav.samples.data(), bytes.data() + at + 8, wav.samples.size() * 2);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return wav;
}

std::vector<std::int16_t> samplesOf(const std::string& pcm)
{
    std::vector<std::int16_t> out(pcm.size() / 2);
    std::memcpy(out.data(), pcm.data(), out.size() * 2);
    return out;
}

struct Match {
    double correlation = 0;
    std::size_t lag = 0;
};

// The best normalised cross-correlation of `reference` against the stretches of `recording`
// that start at `first` … `last`.
Match correlationPeak(const std::vector<std::int16_t>& recording, const std::vector<std::int16_t>& reference,
                      std::size_t first = 0, std::size_t last = std::size_t(-1))
{
    const std::size_t n = reference.size();
    if (recording.size() < n || n == 0 || first > recording.size() - n)
        return {};
    last = std::min(last, recording.size() - n);
    double refEnergy = 0;
    for (std::int16_t v : reference)
        refEnergy += double(v) * v;
    double windowEnergy = 0;
    for (std::size_t i = first; i < first + n; ++i)
        windowEnergy += double(recording[i]) * recording[i];
    Match best;
    for (std::size_t lag = first; lag <= last; ++lag) {
        if (lag > first)
            windowEnergy += double(recording[lag + n - 1]) * recording[lag + n - 1] -
                            double(recording[lag - 1]) * recording[lag - 1];
        float dot = 0;
        for (std::size_t i = 0; i < n; ++i)
            dot += float(recording[lag + i]) * float(reference[i]);
        const double correlation = windowEnergy > 0 ? double(dot) / std::sqrt(refEnergy * windowEnergy) : 0;
        if (correlation > best.correlation)
            best = {correlation, lag};
    }
    return best;
}

// How faithfully `pcm` holds the phrase of the WAV file at `path`, as the recorder would have
// heard it without the sound server in between: how well each half second of speech matches
// the recording near its place (±50 ms), the worst piece but one. Judged piece by piece because
// a server that matches the rates of two devices' clocks (PipeWire between two virtual devices)
// bends time slightly, which no listener hears but a whole-phrase correlation punishes; one
// piece is forgiven because PipeWire's graph, without real-time rights on a busy machine, may
// drop a period now and then, which is the test machine's trouble, not the recorder's.
double likeness(const std::string& pcm, const std::string& path)
{
    const Wav wav = readWav(path);
    EXPECT_EQ(wav.channels, 1);
    const AudioFormat source{double(wav.rate), 1, SampleFormat::int16, true};
    auto converter = AudioConverter::create(source);
    EXPECT_NE(converter, nullptr);
    if (!converter)
        return 0;
    std::vector<std::int16_t> reference;
    const platform::AudioBuffer whole{source, std::uint32_t(wav.samples.size()), {wav.samples.data()}};
    EXPECT_TRUE(converter->convert(whole, std::size_t(-1), reference));
    EXPECT_GT(reference.size(), 16000u);
    const auto recording = samplesOf(pcm);
    const Match phrase = correlationPeak(recording, reference);
    if (phrase.correlation <= 0)
        return 0;

    constexpr std::size_t kPiece = 8000, kSlack = 800;
    double energy = 0;
    for (std::int16_t v : reference)
        energy += double(v) * v;
    const double meanPieceEnergy = energy * kPiece / double(reference.size());
    std::vector<double> scores;
    for (std::size_t at = 0; at + kPiece <= reference.size(); at += kPiece) {
        const std::vector<std::int16_t> piece(reference.begin() + std::ptrdiff_t(at),
                                              reference.begin() + std::ptrdiff_t(at + kPiece));
        double pieceEnergy = 0;
        for (std::int16_t v : piece)
            pieceEnergy += double(v) * v;
        if (pieceEnergy < 0.05 * meanPieceEnergy) // a pause between words says nothing
            continue;
        const std::size_t expected = phrase.lag + at;
        const auto match =
            correlationPeak(recording, piece, expected > kSlack ? expected - kSlack : 0, expected + kSlack);
        scores.push_back(match.correlation);
    }
    std::sort(scores.begin(), scores.end());
    return scores.size() > 1 ? scores[1] : scores.empty() ? 0 : scores[0];
}

bool waitUntil(const std::function<bool()>& done, double seconds = 10)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Starts capture as a press does, then waits for the sound server's answer: nothing once
// capture runs, else the error the user would read.
std::optional<Error> startCapture(AudioRecorder& recorder)
{
    struct Answer {
        std::mutex mutex;
        bool given = false;
        std::optional<Error> error;
    };
    auto answer = std::make_shared<Answer>();
    if (auto error = recorder.start([answer](std::optional<Error> started) {
            std::lock_guard guard(answer->mutex);
            answer->given = true;
            answer->error = std::move(started);
        }))
        return error;
    const bool given = waitUntil([&] {
        std::lock_guard guard(answer->mutex);
        return answer->given || recorder.running();
    });
    if (!given) {
        ADD_FAILURE() << "waited 10 s for the sound server to answer the start of capture";
        return Error(KivoError{"no answer"});
    }
    std::lock_guard guard(answer->mutex);
    return answer->error;
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Recording {
    std::string pcm;
    std::string chunks;
    bool voiced = false;
    double seconds = 0;
};

std::string pactl(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    EXPECT_EQ(soundcheck::runProgram(argv, &output), 0) << argv[1];
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// Every test runs on both servers: the same client code, the same virtual microphone.
struct CaptureFixture : ::testing::TestWithParam<SoundServer> {
    std::unique_ptr<VirtualMic> mic;

    // The floor PipeWire itself sets on virtual machines: on the shared test machine, with other
    // builds running, its graph at the few-millisecond periods a recording asks for drops audio
    // now and then (the recording benchmark runs the stock configuration instead).
    static constexpr unsigned kTestMachineQuantum = 1024;

    void SetUp() override { mic = std::make_unique<VirtualMic>(GetParam(), kTestMachineQuantum); }
    void TearDown() override { mic.reset(); }

    // A second microphone as a headset plugged in would bring: an input source (not a monitor)
    // named `name`, hearing what is played into "<name>_sink". Returns the modules to unload.
    std::vector<std::string> plugMic(const std::string& name, const std::string& description)
    {
        const std::string sink = pactl({"load-module", "module-null-sink", "sink_name=" + name + "_sink",
                                        "format=float32le", "rate=48000", "channels=2"});
        const std::string source =
            pactl({"load-module", "module-remap-source", "master=" + name + "_sink.monitor",
                   "source_name=" + name, "source_properties=device.description='" + description + "'"});
        EXPECT_TRUE(waitUntil([&] {
            return pactl({"list", "short", "sources"}).find("\t" + name + "\t") != std::string::npos;
        })) << "waited for the server to list the source "
            << name;
        std::vector<std::string> modules{source, sink};
        // PulseAudio's null sink renders in blocks of up to 2 s unless someone asks for less,
        // and the remapped source drops what does not fit from such a burst; a real microphone
        // delivers steadily. A low-latency listener, as for the first microphone, makes it so.
        if (GetParam() == SoundServer::pulseaudio)
            modules.insert(modules.begin() + 1,
                           pactl({"load-module", "module-loopback", "source=" + name + "_sink.monitor",
                                  "sink=drain", "latency_msec=20"}));
        // A fresh null sink renders its first block late; one short recording settles it, as
        // scripts/pulse-vmic does for the first microphone.
        EXPECT_EQ(
            soundcheck::runProgram({"timeout", "10", "sh", "-c",
                                    "parec -d " + name + " --latency-msec=10 --raw | head -c 64 >/dev/null"}),
            0);
        return modules;
    }

    // What the server calls its default source once it has taken `name` as the new default
    // (PipeWire's session manager takes a moment to follow the request), and, with `input`, once
    // that input's connection has been told so too: pipewire-pulse keeps each client's view of
    // the default and brings it up to date a moment after another client (pactl) changed it.
    void makeDefault(const std::string& name, const std::shared_ptr<PulseAudioInput>& input = nullptr)
    {
        pactl({"set-default-source", name});
        EXPECT_TRUE(waitUntil([&] { return pactl({"get-default-source"}) == name; }))
            << "waited for the server to take " << name << " as its default source";
        if (input) {
            EXPECT_TRUE(waitUntil([&] { return input->defaultSource() == name; }))
                << "waited for the server to tell our connection that " << name << " is the default; it says "
                << input->defaultSource();
        }
    }

    std::string file(const std::string& name) const { return mic->folder() + "/" + name; }

    std::string speech()
    {
        const std::string path = file("phrase.wav");
        EXPECT_EQ(soundcheck::runProgram({"espeak-ng", "-v", "ru", "-w", path, kPhrase}), 0);
        return path;
    }

    // Records the default source while `during` runs, then for `tail` seconds more.
    // One press: a new recorder on `input` (the application keeps one input for its whole life).
    Recording record(const std::function<void()>& during, double tail = 0.3,
                     std::shared_ptr<PulseAudioInput> input = nullptr)
    {
        if (!input)
            input = std::make_shared<PulseAudioInput>();
        auto recorder = std::make_shared<AudioRecorder>(input);
        Recording result;
        std::mutex mutex;
        std::atomic<std::size_t> samples{0};
        recorder->onChunk = [&](const std::string& chunk) {
            std::lock_guard guard(mutex);
            result.chunks += chunk;
            samples += chunk.size() / 2;
        };
        auto error = startCapture(*recorder);
        EXPECT_FALSE(error) << error->description();
        if (error)
            return result;
        // Speech starts once the microphone is hearing: how soon that is after the press is the
        // latency benchmark's business, whether the speech arrives whole is this test's.
        EXPECT_TRUE(waitUntil([&] { return samples > 0; })) << "waited 10 s for the first captured samples";
        const auto start = Clock::now();
        const double heard = double(samples) / 16000;
        during();
        // Real audio arrives in real time: wait until the recording has caught up with the clock.
        const double until = heard + since(start) + tail;
        EXPECT_TRUE(waitUntil([&] { return double(samples) / 16000 >= until; }))
            << "waited for the recording to catch up with the clock (" << until << " s)";
        result.pcm = recorder->stop();
        result.seconds = heard + since(start);
        result.voiced = recorder->voiced();
        std::lock_guard guard(mutex);
        return result;
    }
};

} // namespace

TEST_P(CaptureFixture, RecordsSpeechFromTheDefaultSourceFaithfully)
{
    const std::string phrase = speech();
    const Recording rec = record([&] { EXPECT_EQ(mic->run({"paplay", "-d", "vmic_sink", phrase}), 0); });

    ASSERT_EQ(rec.pcm.size() % 2, 0u);
    EXPECT_EQ(rec.pcm, rec.chunks);
    const double seconds = double(rec.pcm.size()) / 2 / 16000;
    EXPECT_NEAR(seconds, rec.seconds, rec.seconds * 0.1);
    EXPECT_TRUE(rec.voiced);

    const double correlation = likeness(rec.pcm, phrase);
    RecordProperty("correlation", std::to_string(correlation));
    EXPECT_GE(correlation, 0.9);
}

TEST_P(CaptureFixture, SilenceIsRecordedButNotVoiced)
{
    const std::string silence = file("silence.wav");
    ASSERT_EQ(soundcheck::runProgram(
                  {"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", silence, "trim", "0", "1.5"}),
              0);
    const Recording rec = record([&] { EXPECT_EQ(mic->run({"paplay", "-d", "vmic_sink", silence}), 0); });
    EXPECT_FALSE(rec.voiced);
    EXPECT_NEAR(double(rec.pcm.size()) / 2 / 16000, rec.seconds, rec.seconds * 0.1);
}

// The tap sees the source's own format in buffers of exactly the requested size, in the layout
// it asked for, and nothing after `stop` has returned.
TEST_P(CaptureFixture, DeliversExactTapBuffersUntilStop)
{
    const std::string phrase = speech();
    struct Case {
        std::uint32_t frames;
        bool interleaved;
    };
    for (const Case c : {Case{4096, true}, Case{1000, false}}) {
        SCOPED_TRACE(c.frames);
        auto input = std::make_shared<PulseAudioInput>();
        ASSERT_TRUE(waitUntil([&] { return !input->inputSources().empty(); }))
            << "waited for the server to list its sources";
        AudioFormat format = input->inputFormat();
        EXPECT_EQ(format.sampleRate, 48000);
        EXPECT_EQ(format.channels, 2u);
        EXPECT_EQ(format.sampleFormat, SampleFormat::float32);
        EXPECT_TRUE(format.interleaved);
        format.interleaved = c.interleaved;

        std::atomic<int> buffers{0};
        std::atomic<bool> stopped{false}, late{false}, wrongShape{false}, channelsDiffer{false};
        std::atomic<bool> heardSomething{false};
        input->installTap(c.frames, format, [&](const platform::AudioBuffer& buffer) {
            late = late || stopped;
            const bool planar = !buffer.format.interleaved;
            wrongShape =
                wrongShape || buffer.frames != c.frames || buffer.planes.size() != (planar ? 2u : 1u);
            // A mono file played into a stereo sink lands identically in both channels.
            for (std::uint32_t i = 0; i < buffer.frames && !wrongShape; ++i) {
                const float l = planar ? static_cast<const float*>(buffer.planes[0])[i]
                                       : static_cast<const float*>(buffer.planes[0])[2 * i];
                const float r = planar ? static_cast<const float*>(buffer.planes[1])[i]
                                       : static_cast<const float*>(buffer.planes[0])[2 * i + 1];
                channelsDiffer = channelsDiffer || l != r;
                heardSomething = heardSomething || l != 0;
            }
            ++buffers;
        });
        input->prepare();
        std::atomic<bool> started{false};
        input->start([&](std::optional<platform::PlatformError> error) { started = !error; });
        ASSERT_TRUE(waitUntil([&] { return bool(started); })) << "waited for capture to start";
        const pid_t player = mic->spawn({"paplay", "-d", "vmic_sink", phrase});
        EXPECT_TRUE(waitUntil([&] { return heardSomething && buffers >= 20; }))
            << "waited for 20 tap buffers with sound in them; got " << buffers;
        input->stop();
        stopped = true;
        const int seen = buffers;
        // Give a misbehaving backend the chance to call once more.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(buffers, seen);
        EXPECT_FALSE(late);
        EXPECT_FALSE(wrongShape);
        EXPECT_FALSE(channelsDiffer);
        kill(player, SIGTERM);
        VirtualMic::wait(player);
    }
}

// Each press records the device that is the default at that moment, not the one of the
// last press, and sources that come while idle are announced.
TEST_P(CaptureFixture, ADefaultChosenWhileIdleIsRecordedAtTheNextPress)
{
    const std::string phrase = speech();
    std::atomic<int> changes{0};
    auto input = std::make_shared<PulseAudioInput>();
    input->setSourcesChangedHandler([&] { ++changes; });
    const Recording first = record([] {}, 0.3, input);
    EXPECT_FALSE(first.voiced);

    const int before = changes;
    plugMic("headset", "USB-гарнитура");
    makeDefault("headset", input);
    EXPECT_TRUE(waitUntil([&] { return changes > before; })) << "waited for the new source to be announced";
    const auto sources = input->inputSources();
    EXPECT_NE(std::find(sources.begin(), sources.end(), platform::AudioSource{"headset", "USB-гарнитура"}),
              sources.end());
    EXPECT_NE(std::find_if(sources.begin(), sources.end(), [](const auto& s) { return s.id == "vmic"; }),
              sources.end());
    for (const auto& source : sources)
        EXPECT_EQ(source.id.find(".monitor"), std::string::npos) << source.id << " is not a microphone";

    const Recording second = record(
        [&] {
            EXPECT_EQ(mic->run({"paplay", "-d", "headset_sink", phrase}), 0);
        },
        0.3, input);
    EXPECT_TRUE(second.voiced);
    EXPECT_GE(likeness(second.pcm, phrase), 0.9);
}

// A headset unplugged mid-sentence ends that recording with what was heard (the stream is not
// moved to another microphone), and the next press records the new default.
TEST_P(CaptureFixture, ASourceRemovedMidRecordingEndsItAndTheNextPressUsesTheNewDefault)
{
    const std::string phrase = speech();
    const auto modules = plugMic("headset", "USB-гарнитура");
    makeDefault("headset");
    auto input = std::make_shared<PulseAudioInput>();
    auto recorder = std::make_shared<AudioRecorder>(input);
    std::atomic<std::size_t> samples{0};
    recorder->onChunk = [&](const std::string& chunk) { samples += chunk.size() / 2; };
    ASSERT_FALSE(startCapture(*recorder));
    ASSERT_TRUE(waitUntil([&] { return samples >= 8000; })) << "waited for half a second of audio";

    pactl({"unload-module", modules[0]});
    const std::size_t atRemoval = samples;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // At most what was already on its way from the server when the device went.
    EXPECT_LT(double(samples - atRemoval) / 16000, 0.3) << "capture went on with another source";
    const std::string pcm = recorder->stop();
    EXPECT_GE(pcm.size() / 2, atRemoval);
    EXPECT_EQ(pcm.size() / 2, std::size_t(samples));

    makeDefault("vmic", input);
    const Recording next = record(
        [&] {
            EXPECT_EQ(mic->run({"paplay", "-d", "vmic_sink", phrase}), 0);
        },
        0.3, input);
    EXPECT_TRUE(next.voiced);
    EXPECT_GE(likeness(next.pcm, phrase), 0.9);
}

TEST_P(CaptureFixture, AChosenSourceIsRecordedAndOneThatVanishedFallsBackToTheDefault)
{
    const std::string phrase = speech();
    plugMic("headset", "USB-гарнитура");
    auto input = std::make_shared<PulseAudioInput>();

    EXPECT_TRUE(input->selectSource("headset"));
    const Recording chosen = record(
        [&] {
            EXPECT_EQ(mic->run({"paplay", "-d", "headset_sink", phrase}), 0);
        },
        0.3, input);
    EXPECT_TRUE(chosen.voiced);
    EXPECT_GE(likeness(chosen.pcm, phrase), 0.9);

    EXPECT_FALSE(input->selectSource("bluez_input.gone"));
    const Recording fallback = record(
        [&] {
            EXPECT_EQ(mic->run({"paplay", "-d", "vmic_sink", phrase}), 0);
        },
        0.3, input);
    EXPECT_TRUE(fallback.voiced);
    EXPECT_GE(likeness(fallback.pcm, phrase), 0.9);

    EXPECT_TRUE(input->selectSource(""));
}

TEST_P(CaptureFixture, ServerGoingAwayEndsTheRecordingAndIsReportedNextTime)
{
    auto input = std::make_shared<PulseAudioInput>();
    auto recorder = std::make_shared<AudioRecorder>(input);
    std::atomic<std::size_t> samples{0};
    recorder->onChunk = [&](const std::string& chunk) { samples += chunk.size() / 2; };
    ASSERT_FALSE(startCapture(*recorder));
    ASSERT_TRUE(waitUntil([&] { return samples >= 4000; })) << "waited for a quarter second of audio";

    mic->stop();
    const std::string pcm = recorder->stop();
    EXPECT_EQ(pcm.size() / 2, std::size_t(samples));

    auto next = std::make_shared<AudioRecorder>(input);
    auto error = startCapture(*next);
    ASSERT_TRUE(error);
    ASSERT_NE(error->platformError(), nullptr);
    EXPECT_EQ(error->platformError()->domain, "PulseAudio");
    EXPECT_EQ(error->description(), "Звуковой сервер недоступен: сервер не запущен");
    EXPECT_EQ(next->stop(), "");
}

// Killed (a crash, a restart after suspend) and back: the connection is made again without a
// press, and the next press records.
TEST_P(CaptureFixture, AServerKilledAndRestartedBetweenTwoPressesIsFoundAgain)
{
    const std::string phrase = speech();
    auto input = std::make_shared<PulseAudioInput>();
    record([] {}, 0.2, input);
    ASSERT_FALSE(input->inputSources().empty());

    mic->kill();
    EXPECT_TRUE(waitUntil([&] { return input->inputSources().empty(); }))
        << "waited for the killed server's sources to be forgotten";
    auto refused = std::make_shared<AudioRecorder>(input);
    const auto error = startCapture(*refused);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description().rfind("Звуковой сервер недоступен: ", 0), 0u) << error->description();

    mic->comeBack();
    EXPECT_TRUE(waitUntil([&] { return !input->inputSources().empty(); }, 3))
        << "no reconnection without a press";
    const Recording second = record(
        [&] {
            EXPECT_EQ(mic->run({"paplay", "-d", "vmic_sink", phrase}), 0);
        },
        0.3, input);
    EXPECT_TRUE(second.voiced);
    EXPECT_GE(likeness(second.pcm, phrase), 0.9);
}

// A server that is stopped (SIGSTOP, a debugger, a swapped-out machine) accepts the request and
// never answers: the press returns at once with capture starting, the answer comes once the
// server runs again, and a press given up on in the meantime leaves nothing behind.
TEST_P(CaptureFixture, AStoppedServerNeverMakesAPressWait)
{
    auto input = std::make_shared<PulseAudioInput>();
    ASSERT_TRUE(waitUntil([&] { return input->connected(); })) << "waited for the connection to the server";
    const pid_t server = mic->pid();
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server};

    std::atomic<int> answers{0};
    auto abandoned = std::make_shared<AudioRecorder>(input);
    EXPECT_FALSE(abandoned->start([&](std::optional<Error>) { ++answers; }));
    EXPECT_FALSE(abandoned->running());
    abandoned->stop(); // the caller's deadline passed

    auto waiting = std::make_shared<AudioRecorder>(input);
    std::atomic<bool> started{false};
    EXPECT_FALSE(waiting->start([&](std::optional<Error> error) {
        ++answers;
        started = !error;
    }));
    EXPECT_FALSE(waiting->running());
    ::kill(server, SIGCONT);
    EXPECT_TRUE(waitUntil([&] { return bool(started); })) << "waited for capture to start after SIGCONT";
    EXPECT_TRUE(waiting->running());
    waiting->stop();
    EXPECT_EQ(answers, 1) << "the abandoned press was answered too";
}

INSTANTIATE_TEST_SUITE_P(Servers, CaptureFixture,
                         ::testing::Values(SoundServer::pulseaudio, SoundServer::pipewire),
                         [](const auto& instance) {
                             return instance.param == SoundServer::pipewire ? std::string("PipeWire")
                                                                            : std::string("PulseAudio");
                         });
