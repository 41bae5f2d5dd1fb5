// The whole read of a 300 dpi A4 page of two-stave music (six piano systems) as the Read command
// reads it, through the page reader in a child process: the iteration time is the page's read from
// the Read command to the page in the score, the counters are each stage's own time (ms, summed
// over the page's staves) and the child's peak memory (peak_MB). Start-up is not counted.
// The dense piano page (eight systems of semiquaver runs and chords) and its tall twin, the same
// score's sixteen systems on a page of twice the height, show how each stage grows with the content.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";
const std::string kReader = std::string(VT_RESOURCE_DIR) + "/../bin/readpage";

// One run of the reader on the page: its stage lines (name, ms) and its peak memory in MB; false
// when it did not read the page.
bool ReadOnce(const std::string& page, std::map<std::string, double>& stages, double& peakMB)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        dup2(pipeEnds[1], 2);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execl(kReader.c_str(), kReader.c_str(), page.c_str(), "--timings", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    FILE* lines = fdopen(pipeEnds[0], "r");
    char line[512];
    while (lines && std::fgets(line, sizeof line, lines)) {
        const std::string text = line;
        const size_t colon = text.find(": ");
        double ms = 0;
        if (colon != std::string::npos && std::sscanf(text.c_str() + colon + 2, "%lf ms", &ms) == 1)
            stages[text.substr(0, colon)] = ms;
    }
    if (lines)
        std::fclose(lines);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return false;
    peakMB = double(usage.ru_maxrss) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && stages.count("Whole page");
}

void BM_ReadA4Page(benchmark::State& state, const char* image)
{
    const std::string page = kMade + image;
    if (!std::filesystem::exists(page) || !std::filesystem::exists(kReader)) {
        state.SkipWithError("the A4 page or the page reader was not made");
        return;
    }
    std::map<std::string, double> sums;
    double peak = 0;
    for (auto _ : state) {
        std::map<std::string, double> stages;
        double peakMB = 0;
        if (!ReadOnce(page, stages, peakMB)) {
            state.SkipWithError("the page reader did not read the page");
            return;
        }
        state.SetIterationTime(stages["Whole page"] / 1000.0);
        for (const auto& [name, ms] : stages)
            sums[name] += ms;
        peak = std::max(peak, peakMB);
    }
    for (const auto& [name, ms] : sums)
        if (name != "Whole page")
            state.counters[name] = benchmark::Counter(ms / double(state.iterations()));
    state.counters["peak_MB"] = peak;
}

BENCHMARK_CAPTURE(BM_ReadA4Page, GreyA4, "a4-grey.tif")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadA4Page, SkewedA4, "a4-skewed.tif")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_CAPTURE(BM_ReadA4Page, DensePiano, "piano-dense.png")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadA4Page, DensePianoTwice, "piano-tall.png")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
