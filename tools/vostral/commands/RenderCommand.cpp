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

}  // namespace

int runRender(const std::string& bundle, const RenderCommand& command) {
    TemporaryFiles::removeOnSignals();
    if (command.batch()) return BatchRender(bundle, command).run();
    FileRender render(bundle, jobFor(command));
    Summary summary;
    {
        ProgressBar bar(ProgressBar::wanted(render.expectedSeconds()), "rendering");
        summary = render.run([&bar](double fraction) { bar.update(fraction); });
    }
    std::printf("%s: %s\n", command.output.c_str(), summary.line().c_str());
    std::fflush(stdout);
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
