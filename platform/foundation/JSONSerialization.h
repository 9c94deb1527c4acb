#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/foundation/PropertyValue.h"

namespace zur::foundation {

// JSON documents from outside: parsed without exceptions and turned into property-list values.
class JSONSerialization {
  public:
    // Containers nested deeper than this are left out when converting, so no outside document can
    // exhaust the stack.
    static constexpr int kMaxDepth = 64;

    // Empty when `data` is not one well-formed UTF-8 JSON value.
    static std::optional<nlohmann::json> parse(std::string_view data);

    // Numbers become doubles; null members and elements are left out, since a property list has no null,
    // and so are containers nested deeper than kMaxDepth. Empty for null and for a too-deep container.
    static std::optional<PropertyValue> propertyValue(const nlohmann::json& json);
};

}  // namespace zur::foundation
