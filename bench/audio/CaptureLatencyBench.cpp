// Against the virtual microphone, on one sound server per run (PulseAudio, or with
// --server=pipewire PipeWire through pipewire-pulse):
//  * key-down to first captured sample: the time from the recorder's `start` (what the
//    controller calls when the hotkey goes down) until the first samples of the new stream
//    arrive from the server; once for presses in quick succession, once for presses after a
//    pause long enough for the server to suspend the idle source. The input is made once, as in the
//    application, so the server connection is already up. Also reported: time to the first chunk, which waits
//    for a whole 4096-frame tap buffer to fill.
//  * reconnect to ready: the server is killed and started again; the time from the moment its
//    socket accepts connections again until the application's connection is up on its own,
//    so that the next press does not wait.
#include "VirtualMic.h"
#include "audio/AudioRecorder.h"
#include "platform/linux/audio/PulseAudioInput.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velmora;
using soundcheck::SoundServer;
using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<soundcheck::VirtualMic> mic;
std::shared_ptr<linux_backend::PulseAudioInput> sharedInput;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

bool waitFor(const std::function<bool()>& done, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// Whether the server's socket takes a connection now (what any client would find).
bool socketAccepts(const std::string& server)
{
    const std::string path = server.rfind("unix:", 0) == 0 ? server.substr(5) : server;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return accepted;
}

// Desktops suspend a source a few seconds after its last recording (PulseAudio's
// module-suspend-on-idle, WirePlumber's node suspension): a press after a pause finds it idle.
constexpr auto kIdlePause = std::chrono::seconds(6);

void measureKeyDownToFirstSample(benchmark::State& state, bool afterIdle)
{
    double firstChunkTotal = 0;
    for (auto _ : state) {
        if (afterIdle) {
            state.PauseTiming();
            std::this_thread::sleep_for(kIdlePause);
            state.ResumeTiming();
        }
        auto recorder = std::make_shared<AudioRecorder>(sharedInput);
        std::atomic<std::int64_t> firstChunkAt{0};
        recorder->onChunk = [&](const std::string&) {
            std::int64_t none = 0;
            firstChunkAt.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        };
        const auto keyDown = Clock::now();
        if (auto error = recorder->start()) {
            state.SkipWithError(error->description().c_str());
            return;
        }
        const auto deadline = keyDown + std::chrono::seconds(5);
        while ((!sharedInput->firstSampleTime() || firstChunkAt == 0) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto first = sharedInput->firstSampleTime();
        recorder->stop();
        if (!first || firstChunkAt == 0) {
            state.SkipWithError("no samples within 5 s");
            return;
        }
        state.SetIterationTime(secondsBetween(keyDown, *first));
        firstChunkTotal += secondsBetween(keyDown, Clock::time_point(Clock::duration(firstChunkAt.load())));
    }
    state.counters["first_chunk_ms"] = 1000 * firstChunkTotal / double(state.iterations());
}

void BM_KeyDownToFirstSample(benchmark::State& state)
{
    measureKeyDownToFirstSample(state, false);
}

void BM_KeyDownToFirstSampleAfterIdle(benchmark::State& state)
{
    measureKeyDownToFirstSample(state, true);
}

void BM_ReconnectToReady(benchmark::State& state)
{
    for (auto _ : state) {
        mic->kill();
        if (!waitFor([] { return !sharedInput->connected(); }, 5)) {
            state.SkipWithError("the loss of the server went unnoticed");
            return;
        }
        std::thread restart([] { mic->comeBack(); });
        const std::string server = mic->server();
        const bool back = waitFor([&] { return socketAccepts(server); }, 20);
        const auto socketBack = Clock::now();
        const bool ready = back && waitFor([] { return sharedInput->connected(); }, 10);
        const auto readyAt = Clock::now();
        restart.join();
        if (!ready) {
            state.SkipWithError("no reconnection within 10 s");
            return;
        }
        state.SetIterationTime(secondsBetween(socketBack, readyAt));
    }
}

} // namespace

// One server per run (`--server=pipewire`, default PulseAudio): the benchmark library runs
// its registered benchmarks once per process.
int main(int argc, char** argv)
{
    SoundServer server = SoundServer::pulseaudio;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--server=pipewire")
            server = SoundServer::pipewire;
        else if (arg != "--server=pulseaudio")
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    try {
        mic = std::make_unique<soundcheck::VirtualMic>(server);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    sharedInput = std::make_shared<linux_backend::PulseAudioInput>();
    const std::string suffix = std::string("/") + soundcheck::name(server);
    benchmark::RegisterBenchmark(("BM_KeyDownToFirstSample" + suffix).c_str(), BM_KeyDownToFirstSample)
        ->UseManualTime()
        ->Iterations(30)
        ->Repetitions(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_KeyDownToFirstSampleAfterIdle" + suffix).c_str(),
                                 BM_KeyDownToFirstSampleAfterIdle)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_ReconnectToReady" + suffix).c_str(), BM_ReconnectToReady)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedInput.reset();
    mic.reset();
    return 0;
}
