#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace zur::foundation {

struct PropertyValue;
using PropertyArray = std::vector<PropertyValue>;
using PropertyDictionary = std::map<std::string, PropertyValue>;

// One property-list value: what the user defaults keep and what a JSON document turns into.
// Numbers are all doubles; there is no null.
struct PropertyValue {
    std::variant<std::string, double, bool, PropertyArray, PropertyDictionary> value;

    PropertyValue() : value(std::string()) {}
    PropertyValue(std::string s) : value(std::move(s)) {}
    PropertyValue(const char* s) : value(std::string(s)) {}
    PropertyValue(double d) : value(d) {}
    PropertyValue(bool b) : value(b) {}
    PropertyValue(PropertyArray a) : value(std::move(a)) {}
    PropertyValue(PropertyDictionary d) : value(std::move(d)) {}

    const std::string* string() const { return std::get_if<std::string>(&value); }
    const double* number() const { return std::get_if<double>(&value); }
    const bool* boolean() const { return std::get_if<bool>(&value); }
    const PropertyArray* array() const { return std::get_if<PropertyArray>(&value); }
    const PropertyDictionary* dictionary() const { return std::get_if<PropertyDictionary>(&value); }

    bool operator==(const PropertyValue&) const = default;
};

}  // namespace zur::foundation
