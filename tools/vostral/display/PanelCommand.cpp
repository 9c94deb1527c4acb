/*
 * Puts the component into a requested state and draws its panel into a bitmap that is saved as
 * PNG. drawPanelPicture checks the scales, the meter readings and the output folder before it
 * opens the session, so bad arguments fail early with a UserError. It then applies the settings
 * and, when an input is named, runs the start of that file through the strip. The panel is built
 * on the same unit and polled, the requested meter readings go over the polled ones, and the hover
 * is set just before drawing.
 */
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "UserError.h"
#include "audio/AudioReader.h"
#include "commands/Commands.h"
#include "commands/Renderer.h"
#include "platform/draw/Canvas.h"
#include "platform/draw/Text.h"
#include "protocol/VostralProtocol.h"
#include "ui/VostralPanel.h"

namespace vostral {

namespace {

constexpr double kLowestScale = 0.4;
constexpr double kHighestScale = 2.0;
constexpr double kHighestBacking = 4.0;
constexpr double kViewWidth = 1280;
constexpr double kViewHeight = 660;  // the faceplate and the brand bar above it
// Long enough for the VU's ballistics and the opto's release to settle on the material.
constexpr double kInputSeconds = 3.0;

// The meters' read-only parameters, by the names --meters takes.
const std::map<std::string, AudioUnitParameterID> kMeterIds{
    {"IN", VostralParam::kInputMeter}, {"GR", VostralParam::kGrMeter}, {"VU", VostralParam::kVuMeter}};

// An empty text gives no readings, and a name given twice keeps its last one. For "IN=-12,GR=-6"
// the first item is "IN=-12": eq is 2, the name is "IN" and the number starts at index 3. Names
// match by exact case.
std::map<AudioUnitParameterID, float> parseMeters(const std::string& text) {
    std::map<AudioUnitParameterID, float> readings;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        const size_t eq = item.find('=');
        const std::string name = item.substr(0, eq);
        const auto meter = kMeterIds.find(name);
        char* end = nullptr;
        const char* number = eq == std::string::npos ? "" : item.c_str() + eq + 1;
        const double value = std::strtod(number, &end);
        // The number must fill the rest of the item: "-6dB" leaves end on the 'd' and is refused.
        // strtod also reads "inf" and "nan", hence the isfinite test.
        if (meter == kMeterIds.end() || end == number || *end != '\0' || !std::isfinite(value))
            throw UserError(
                "--meters takes NAME=dB pairs with NAME one of IN, GR and VU, e.g. \"IN=-12,GR=-6,VU=-3\" "
                "(got \"" +
                item + "\").");
        readings[meter->second] = float(value);
    }
    return readings;
}

void checkScales(const PanelCommand& command) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(command.scale >= kLowestScale && command.scale <= kHighestScale))
        throw UserError("The UI scale must lie between 0.4 and 2 (got " + std::to_string(command.scale) +
                        ").");
    if (!(command.backing > 0 && command.backing <= kHighestBacking))
        throw UserError("The backing scale must lie above 0 and at most 4 (got " +
                        std::to_string(command.backing) + ").");
}

// Fails before any work when the picture could not be written beside its name.
void checkWritable(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "out/p.png" checks "out", a bare "p.png" checks the current folder, and "/p.png" keeps its
    // slash so that the root is checked.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    if (path.empty() || path.back() == '/' || ::access(folder.c_str(), W_OK) != 0)
        throw UserError("Cannot write " + path + ": its folder is missing or not writable.");
}

// Runs at most the first kInputSeconds of the file, 144000 frames at 48 kHz, for the state this
// leaves in the session.
void renderInput(HostSession& session, const std::string& file) {
    AudioReader reader(file);
    const size_t limit = size_t(kInputSeconds * reader.sampleRate());
    Renderer::Stream stream{reader.sampleRate(), reader.channels(), std::min(reader.expectedFrames(), limit)};
    size_t taken = 0;
    const Renderer::Source source = [&](float* const* channels, size_t frames) {
        // Asks for no more than what is left of the limit, so the total stops there even when the
        // file is longer or the last block straddles it.
        const size_t got = reader.read(channels, std::min(frames, limit - taken));
        taken += got;
        return got;
    };
    Renderer renderer(session, RenderOptions{});
    // The rendered audio is dropped; the panel needs just the meters.
    renderer.run(stream, source, [](const float* const*, size_t) {});
}

// Rests the pointer on the control of the parameter called `name` (any case).
void hoverOver(zur::ui::PanelController& panel, const std::string& name) {
    std::string shown;
    for (const zur::ui::Control& c : panel.controls) {
        const std::string& words = panel.wordsFor(c.paramID).name;
        // A matching name is not enough: pointAt must succeed too. Otherwise the search goes on
        // and the name joins the list for the error message.
        if (strcasecmp(words.c_str(), name.c_str()) == 0 && panel.pointAt(c.paramID)) return;
        shown += (shown.empty() ? "" : ", ") + words;
    }
    throw UserError("--hover takes the name of a parameter the panel shows (" + shown + "); got \"" + name +
                    "\".");
}

std::shared_ptr<zur::draw::Bitmap> drawPanel(zur::ui::PanelController& panel, double scale, double backing) {
    panel.uiScale = scale;
    panel.backingScale = backing;
    // Both scales count towards the pixels: scale 1.5 with backing 2 gives 3840 x 1980.
    auto bitmap = zur::draw::Bitmap::create(int(std::lround(kViewWidth * scale * backing)),
                                            int(std::lround(kViewHeight * scale * backing)));
    if (!bitmap) throw UserError("The picture is too large to draw.");
    std::unique_ptr<zur::draw::Canvas> canvas = bitmap->canvas();
    // Only the backing scale goes into the canvas transform; the UI scale reaches the panel
    // through uiScale.
    canvas->scale(backing, backing);
    // The painters find their canvas through CurrentCanvas, so it has to be set before draw.
    // Declared after the canvas, the scope also ends before the canvas is destroyed.
    zur::draw::CurrentCanvas::Scope current(*canvas);
    panel.draw();
    return bitmap;
}

}  // namespace

int drawPanelPicture(const std::string& bundle, const PanelCommand& command) {
    checkScales(command);
    const auto meters = parseMeters(command.meters);
    checkWritable(command.output);

    HostSession session(bundle);
    command.settings.applyTo(session);
    if (!command.input.empty()) renderInput(session, command.input);
    // Comes before the panel is built and drawn, so that text can use the faces in the bundle.
    zur::draw::addFontFolder(bundle + "/Contents/Resources");

    std::unique_ptr<zur::ui::PanelController> panel = zur::ui::buildVostralPanel(session.unit());
    panel->poll();
    // Follows poll so that the fetched values do not replace the requested ones. A reading changes
    // something only if the panel watches that parameter.
    for (auto& [id, value] : panel->watched)
        if (const auto reading = meters.find(id); reading != meters.end()) value = reading->second;

    if (!command.hover.empty()) hoverOver(*panel, command.hover);
    const auto bitmap = drawPanel(*panel, command.scale, command.backing);
    if (!bitmap->writePng(command.output)) throw UserError("Cannot write " + command.output + ".");
    std::printf("%s: panel at scale %g, %d x %d pixels\n", command.output.c_str(), command.scale,
                bitmap->pixelWidth(), bitmap->pixelHeight());
    return 0;
}

}  // namespace vostral
