/*
 * Writes generated test audio to a folder, then renders it through the factory presets one after
 * another and prints a table row as each finishes. The input file is complete before the first
 * render, because each render reads it back from disk. A failing render throws out of the loop and
 * ends the demo, leaving the files finished before it.
 */
#include <sndfile.h>

#include <cctype>
#include <cstdio>

#include "audio/AtomicOutput.h"
#include "audio/TemporaryFiles.h"
#include "commands/Commands.h"
#include "commands/DemoMaterial.h"
#include "commands/FileRender.h"
#include "commands/Summary.h"

namespace vostral {

namespace {

// Floating-point samples, so the material is stored without rounding to integers.
constexpr int kDemoFileFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// "01-lead-vocal-warm.wav" for preset 1, "Lead Vocal - Warm".
std::string fileNameFor(const PresetInfo& preset) {
    // A run of other characters becomes one hyphen: in " - " the first space adds it, and the
    // hyphen and second space find it there. The unsigned cast matters because isalnum is
    // undefined for negative values.
    std::string slug;
    for (char ch : preset.name) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c))
            slug += static_cast<char>(std::tolower(c));
        else if (!slug.empty() && slug.back() != '-')
            slug += '-';
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    // The number keeps file names apart even where two preset names reduce to the same slug.
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", static_cast<int>(preset.number));
    return number + slug + ".wav";
}

void printRow(const PresetInfo& preset, const Summary& s) {
    std::printf("%3d  %-20s %9s %9s %8s %7s %8.0fx\n", static_cast<int>(preset.number), preset.name.c_str(),
                Summary::decibels(s.peakDbfs).c_str(), Summary::decibels(s.truePeakDbtp).c_str(),
                Summary::decibels(s.loudnessLufs).c_str(), Summary::decibels(s.gainReductionDb).c_str(),
                s.realtime);
    // Shows each row at once, even when stdout is a pipe and therefore buffered.
    std::fflush(stdout);
}

}  // namespace

int runDemo(const std::string& bundle, const DemoCommand& command) {
    TemporaryFiles::removeOnSignals();
    AtomicOutput::makeFolder(command.directory);
    AudioData input = DemoMaterial::make(command.seconds);
    input.fileFormat = kDemoFileFormat;
    const std::string inputPath = command.directory + "/input.wav";
    AudioFile::write(inputPath, input, kDemoFileFormat);

    // The session is a temporary, gone before the first render starts.
    const std::vector<PresetInfo> presets = HostSession(bundle).presets();
    std::printf("%s: %.1f s of stereo test material at %.0f Hz, rendered %s through %zu factory presets\n",
                inputPath.c_str(), input.seconds(), input.sampleRate,
                command.options.monitor ? "live (--monitor)" : "offline", presets.size());
    std::printf("%3s  %-20s %9s %9s %8s %7s %9s\n", "No", "Preset", "peak dBFS", "TP dBTP", "LUFS", "GR dB",
                "realtime");
    for (const PresetInfo& preset : presets) {
        FileRender::Job job;
        job.input = inputPath;
        job.output = command.directory + "/" + fileNameFor(preset);
        job.settings.preset = std::to_string(preset.number);
        job.options = command.options;
        printRow(preset, FileRender(bundle, job).run());
    }
    std::printf("Files written to %s/\n", command.directory.c_str());
    return 0;
}

}  // namespace vostral
