/*
 * Parses JSON text and converts the parsed tree to PropertyValue by recursion that carries its
 * depth; what it cannot represent comes back empty and the parent skips it.
 */
#include "platform/foundation/JSONSerialization.h"

namespace zur::foundation {
namespace {

// Empty for null and for a container deeper than the bound: its parent leaves it out.
std::optional<PropertyValue> convert(const nlohmann::json& json, int depth) {
    // The outermost value is at depth 0, so containers at depths 0 to 64 are kept and one at 65 is
    // dropped; scalars pass at any depth.
    if (json.is_structured() && depth > JSONSerialization::kMaxDepth) return std::nullopt;
    switch (json.type()) {
        case nlohmann::json::value_t::string:
            return PropertyValue(json.get<std::string>());
        case nlohmann::json::value_t::boolean:
            return PropertyValue(json.get<bool>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            // Integers beyond 2^53 are rounded: 9007199254740993 becomes 9007199254740992.
            return PropertyValue(json.get<double>());
        case nlohmann::json::value_t::array: {
            PropertyArray out;
            // Skipped elements leave no gap, so [1,null,2] becomes two elements and 2 moves to
            // index 1.
            for (const auto& item : json)
                if (auto value = convert(item, depth + 1)) out.push_back(std::move(*value));
            return PropertyValue(std::move(out));
        }
        case nlohmann::json::value_t::object: {
            PropertyDictionary out;
            for (const auto& [key, item] : json.items())
                if (auto value = convert(item, depth + 1)) out.emplace(key, std::move(*value));
            return PropertyValue(std::move(out));
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<nlohmann::json> JSONSerialization::parse(std::string_view data) {
    nlohmann::json json = nlohmann::json::parse(data, nullptr, /*allow_exceptions=*/false);
    // With exceptions off a failed parse yields a discarded value, which differs from the valid
    // document null.
    if (json.is_discarded()) return std::nullopt;
    return json;
}

std::optional<PropertyValue> JSONSerialization::propertyValue(const nlohmann::json& json) {
    return convert(json, 0);
}

}  // namespace zur::foundation
