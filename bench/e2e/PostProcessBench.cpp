// Post-processing of one dictated phrase, the step between the service's answer and the paste.
#include "app/PostProcess.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace {

void BM_PostProcessPhrase(benchmark::State& state)
{
    const std::string text = "  Привет,   это диктовка   велмора. ";
    std::map<std::string, std::string> replacements;
    for (int i = 0; i < state.range(0); ++i)
        replacements["слово" + std::to_string(i)] = "замена";
    replacements["велмора"] = "Velmora";
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::postProcess(text, replacements));
}
// No replacements but ours, and a long user list.
BENCHMARK(BM_PostProcessPhrase)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_PostProcessLongText(benchmark::State& state)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "Это   длинная диктовка  номер " + std::to_string(i) + ".\n";
    const std::map<std::string, std::string> replacements{{"диктовка", "запись"}};
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::postProcess(text, replacements));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PostProcessLongText)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
