#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dsp/core/KernelPath.h"

// The benchmark's entry point: the usual console output while it runs, then one table of realtime
// factors (seconds of audio per CPU second) — every module and stage, and the whole strip by sample
// rate and host block size, with each entry's cost as a share of the strip at 48 kHz in 512-frame blocks.
namespace {

constexpr const char* kStripName = "BM_StripAllEngaged";
constexpr const char* kSilenceName = "BM_StripLoudThenSilent";
constexpr int kStripRates[] = {44100, 48000, 96000};
constexpr int kStripBlocks[] = {32, 512, 4096};
constexpr const char* kMachineFlag = "--machine";

// The processor's name as the kernel reports it, so figures from different machines can be told apart.
std::string processorName() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        const auto colon = line.find(':');
        if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
    return "unknown processor";
}

void printMachine() {
    std::printf("Processor: %s; kernels run on the %s path (VOSTRAL_DSP_PATH=baseline forces the baseline)\n",
                processorName().c_str(), zur::kernel::name(zur::kernel::select()));
}

class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto found = run.counters.find("realtime");
            if (found == run.counters.end()) continue;
            const std::string name = run.benchmark_name();
            if (name.rfind(kStripName, 0) == 0)
                strip_[name] = found->second.value;
            else
                entries_.push_back({name, found->second.value});
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const double reference = stripAt(48000, 512);
        std::printf("\nRealtime factor (seconds of audio per CPU second, one core)\n");
        printMachine();
        std::printf("\n");
        std::printf("Modules and stages, 48 kHz stereo%*s x realtime   %% of strip\n", 26, "");
        for (const auto& [name, factor] : entries_) {
            std::printf("  %-58s %10.1f", name.c_str(), factor);
            if (reference > 0.0 && factor > 0.0) std::printf("   %8.1f", 100.0 * reference / factor);
            std::printf("\n");
        }
        std::printf(
            "\nWhole strip, every module engaged (Lead Vocal - Warm, REVERB and DELAY on, live), stereo\n");
        std::printf("  %-10s", "rate \\ block");
        for (int block : kStripBlocks) std::printf(" %10d", block);
        std::printf("\n");
        for (int rate : kStripRates) {
            std::printf("  %-12d", rate);
            for (int block : kStripBlocks) std::printf(" %10.1f", stripAt(rate, block));
            std::printf("\n");
        }
        printSilenceRatio();
    }

  private:
    // Cost of the silent part after a burst relative to the loud part (above 1: silence is dearer).
    void printSilenceRatio() const {
        for (const char* ftz : {"1", "0"}) {
            double loud = 0.0, silent = 0.0;
            for (const auto& [name, factor] : entries_) {
                const std::string base = std::string(kSilenceName) + "/silent:";
                if (name == base + "0/ftz:" + ftz) loud = factor;
                if (name == base + "1/ftz:" + ftz) silent = factor;
            }
            if (loud > 0.0 && silent > 0.0)
                std::printf(
                    "\nSilence two minutes after a burst costs %.2f times the loud part (%s)", loud / silent,
                    ftz[0] == '1' ? "flush-to-zero, as a host renders" : "the chain alone, no flush-to-zero");
        }
        std::printf("\n");
    }

    double stripAt(int rate, int block) const {
        const auto found =
            strip_.find(std::string(kStripName) + "/" + std::to_string(rate) + "/" + std::to_string(block));
        return found == strip_.end() ? 0.0 : found->second;
    }

    std::vector<std::pair<std::string, double>> entries_;
    std::map<std::string, double> strip_;
};

}  // namespace

// `--machine` prints only the processor and the kernel path, for scripts that time the strip elsewhere.
int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kMachineFlag) == 0) {
        printMachine();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
