/*
 * Renders one audio file through the strip into another and prints a line of measurements. The
 * settings go into the session before the renderer starts it, and the output is written once the
 * whole render is in memory.
 */
#include <cstdio>

#include "AtomicOutput.h"
#include "Commands.h"
#include "ProgressBar.h"
#include "Summary.h"

namespace vostral {

int runRender(const std::string& bundle, const RenderCommand& command) {
    const AudioData input = AudioFile::read(command.input);
    const int fileFormat = AudioFile::formatFor(command.output, input.fileFormat, command.format);
    AtomicOutput output(command.output);

    HostSession session(bundle);
    command.settings.applyTo(session);
    Renderer renderer(session, command.options);
    RenderResult result;
    {
        // The inner scope destroys the bar before anything else is printed, so the warning and the
        // summary start on a cleared line.
        ProgressBar bar(ProgressBar::wanted(input.seconds()), "rendering");
        result = renderer.run(input, [&bar](double fraction) { bar.update(fraction); });
    }
    AudioFile::write(output, result.audio, fileFormat);
    if (const UInt64 replaced = session.replacedInputSamples(); replaced > 0)
        std::fprintf(
            stderr,
            "warning: %s has %llu non-finite samples (NaN or infinity); they were rendered as silence.\n",
            command.input.c_str(), static_cast<unsigned long long>(replaced));
    std::printf("%s: %s\n", command.output.c_str(), Summary::measure(result).line().c_str());
    return 0;
}

}  // namespace vostral
