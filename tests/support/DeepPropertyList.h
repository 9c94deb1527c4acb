#pragma once

#include <string>

namespace testing_support {

// Property-list files whose root is a dictionary holding arrays nested `levels` deep: what a damaged or
// hostile file may hold. Written by hand, since a property-list library may not survive writing them.
class DeepPropertyList {
  public:
    static std::string xml(int levels);
    static std::string binary(int levels);
};

}  // namespace testing_support
