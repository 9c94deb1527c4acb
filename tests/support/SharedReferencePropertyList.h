#pragma once

#include <string>

namespace testing_support {

// A binary property list that is small on disk and vast when expanded: a dictionary holding `key`, whose
// value is an array of `fanout` references to one array, which holds `fanout` references to the next,
// `levels` deep, down to one integer. Every reference names the same object, so the file grows with
// levels times fanout while a reader that copies shared objects builds fanout^levels of them.
class SharedReferencePropertyList {
  public:
    static std::string binary(int levels, int fanout, const std::string& key = "data");
};

}  // namespace testing_support
