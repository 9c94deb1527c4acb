/*
 * Carries out the render command. A batch is handed over whole to BatchRender; a single file goes
 * through FileRender under a progress bar, followed by a summary line and any warnings on stderr.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "audio/TemporaryFiles.h"
#include "commands/BatchRender.h"
#include "commands/Commands.h"
#include "commands/FileRender.h"
#include "commands/ProgressBar.h"

namespace vostral {

namespace {

FileRender::Job jobFor(const RenderCommand& command) {
    FileRender::Job job;
    job.input = command.input;
    job.output = command.output;
    job.settings = command.settings;
    job.options = command.options;
    job.format = command.format;
    job.overwriteInput = command.overwriteInput;
    return job;
}

// The summary goes to stderr when the audio itself goes to standard output.
std::FILE* summaryStream(const std::string& output) {
    struct stat out, named;
    if (output == "-") return stderr;
    // Device and inode reveal an output path that reaches standard output under another name, such
    // as /dev/stdout, where a summary would end up in the audio. If either call fails, the two
    // count as different.
    const bool same = ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(output.c_str(), &named) == 0 &&
                      out.st_dev == named.st_dev && out.st_ino == named.st_ino;
    return same ? stderr : stdout;
}

}  // namespace

int runRender(const std::string& bundle, const RenderCommand& command) {
    TemporaryFiles::removeOnSignals();
    if (command.batch()) return BatchRender(bundle, command).run();
    FileRender render(bundle, jobFor(command));
    Summary summary;
    {
        // The inner scope ends before the summary is printed, so the bar's destructor has cleared
        // its line by then.
        ProgressBar bar(ProgressBar::wanted(render.expectedSeconds()), "rendering");
        summary = render.run([&bar](double fraction) { bar.update(fraction); });
    }
    std::FILE* report = summaryStream(command.output);
    std::fprintf(report, "%s: %s\n", command.output.c_str(), summary.line().c_str());
    std::fflush(report);
    // Replaced samples only cause a warning; the exit code depends on cutShort() alone.
    if (const UInt64 replaced = render.replacedInputSamples(); replaced > 0)
        std::fprintf(
            stderr,
            "vostral: warning: %s has %llu samples that are not finite (NaN or infinity) or lie beyond "
            "+-1e6 (+120 dBFS); they were rendered as silence.\n",
            command.input.c_str(), static_cast<unsigned long long>(replaced));
    if (!render.cutShort()) return 0;
    std::fprintf(stderr, "vostral: warning: %s\n", render.shortWarning().c_str());
    return kExitCutShort;
}

}  // namespace vostral
