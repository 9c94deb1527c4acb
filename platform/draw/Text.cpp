#include "platform/draw/Text.h"

#include <fontconfig/fontconfig.h>
#include <glib-object.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/draw/PangoText.h"

namespace zur::draw {

namespace {

// The face the system offers when a named one is missing.
constexpr const char* kSystemFamily = "sans-serif";

// Outlines unhinted and advances unrounded, so text measures the same at every scale and its width
// does not depend on the device it is drawn on.
void setLinearOptions(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

// Face look-ups and laid-out lines are asked for the same few strings on every redraw, and one
// fontconfig match costs most of a millisecond, so they are kept until the font set changes.
struct Memo {
    std::unordered_map<std::string, bool> faces;
    std::map<std::tuple<std::string, std::string, double, bool, double>, Line> lines;

    void forgetLines() {
        for (auto& entry : lines) g_object_unref(entry.second.layout);
        lines.clear();
    }
    void clear() {
        faces.clear();
        forgetLines();
    }
};
constexpr size_t kMostLines = 4096;

Memo& memo() {
    static Memo m;
    return m;
}

// Faces registered after the font map has cached its look-ups (the bundle's fonts arrive with the first
// panel) must reach it, so the map is told whenever the application's font set has grown, and the memo
// forgets what it learnt from the old set.
PangoFontMap* fontMap() {
    static PangoFontMap* map = pango_cairo_font_map_new();
    static FcConfig* seenConfig = nullptr;
    static int seenAppFonts = -1;
    FcConfig* config = FcConfigGetCurrent();
    FcFontSet* appFonts = FcConfigGetFonts(config, FcSetApplication);
    const int count = appFonts ? appFonts->nfont : 0;
    if (config != seenConfig || count != seenAppFonts) {
        seenConfig = config;
        seenAppFonts = count;
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
        pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
        memo().clear();
    }
    return map;
}

// The family fontconfig will look for once the configuration's aliases have rewritten `name`.
std::string substitutedFamily(FcConfig* config, const std::string& name) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcChar8* family = nullptr;
    std::string result = name;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch)
        result = reinterpret_cast<const char*>(family);
    FcPatternDestroy(pattern);
    return result;
}

bool familyMatches(FcPattern* font, const std::string& family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) return true;
    return false;
}

bool matchFace(const std::string& name);

PangoFontDescription* describe(const Font& font) {
    PangoFontDescription* d = pango_font_description_new();
    if (hasFace(font.name)) {
        pango_font_description_set_family(d, font.name.c_str());
    } else {
        pango_font_description_set_family(d, kSystemFamily);
        pango_font_description_set_weight(d, font.fallbackBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_MEDIUM);
    }
    pango_font_description_set_absolute_size(d, font.size * PANGO_SCALE);
    return d;
}

}  // namespace

bool hasFace(const std::string& name) {
    if (name.empty()) return false;
    fontMap();  // forgets the memo when the font set changed
    auto& faces = memo().faces;
    if (const auto known = faces.find(name); known != faces.end()) return known->second;
    const bool found = matchFace(name);
    faces.emplace(name, found);
    return found;
}

namespace {

bool matchFace(const std::string& name) {
    FcConfig* config = FcConfigGetCurrent();
    const std::string family = substitutedFamily(config, name);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    const bool found = match != nullptr && familyMatches(match, family);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace

std::string faceFamily(const std::string& name) {
    const Font font{name, 12, false};
    PangoFontDescription* d = describe(font);
    PangoContext* context = pango_font_map_create_context(fontMap());
    PangoFont* loaded = pango_font_map_load_font(fontMap(), context, d);
    std::string family;
    if (loaded) {
        if (FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(loaded))) {
            FcChar8* f = nullptr;
            if (FcPatternGetString(pattern, FC_FAMILY, 0, &f) == FcResultMatch)
                family = reinterpret_cast<const char*>(f);
        }
        g_object_unref(loaded);
    }
    g_object_unref(context);
    pango_font_description_free(d);
    return family;
}

bool addFontFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) return false;
    std::sort(entries.begin(), entries.end());
    FcConfig* config = FcConfigGetCurrent();
    for (const fs::path& entry : entries) {
        std::string ext = entry.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".otf" || ext == ".ttf")
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(entry.c_str()));
    }
    const fs::path aliases = fs::path(folder) / "fonts.conf";
    if (fs::is_regular_file(aliases, ec))
        FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(aliases.c_str()), FcFalse);
    return true;
}

Size measureText(const std::string& text, const Font& font, double tracking) {
    return pango::line(text, font, tracking).size;
}

namespace pango {

// Laid out once in user units on an untransformed context: with unhinted outlines and unrounded
// advances the same line serves every scale, and the box it measures is the one it draws.
const Line& line(const std::string& text, const Font& font, double tracking) {
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    fontMap();
    auto& lines = memo().lines;
    const auto key = std::make_tuple(text, font.name, font.size, font.fallbackBold, tracking);
    if (const auto known = lines.find(key); known != lines.end()) return known->second;
    if (lines.size() >= kMostLines) memo().forgetLines();
    Line made;
    made.layout = makeLayout(cr, text, font, tracking);
    PangoRectangle logical;
    pango_layout_get_extents(made.layout, nullptr, &logical);
    // Pango spaces letters between characters; the layout counts the spacing after every one, the last
    // included, as the painters' centring expects.
    const double trailing = text.empty() ? 0 : tracking;
    made.size = {logical.width / double(PANGO_SCALE) + trailing, logical.height / double(PANGO_SCALE)};
    return lines.emplace(key, made).first->second;
}

PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const Font& font, double tracking) {
    PangoContext* context = pango_font_map_create_context(fontMap());
    pango_cairo_update_context(cr, context);
    setLinearOptions(context);
    pango_context_set_round_glyph_positions(context, FALSE);
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);

    PangoFontDescription* d = describe(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    if (tracking != 0) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(tracking * PANGO_SCALE)));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(layout, text.data(), int(text.size()));
    return layout;
}

double leadingSpacing(double) {
    return 0;
}

}  // namespace pango

}  // namespace zur::draw
