/*
 * Builds a port symbol in one pass, holding each separator back until another letter or digit
 * follows.
 */
#include "lv2/PortSymbol.h"

namespace zur::lv2 {

namespace {
bool isAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

std::string portSymbol(const char* name) {
    std::string symbol;
    bool gap = false;
    for (const char* p = name; *p; ++p) {
        if (!isAlnum(*p)) {
            // A gap counts only once something has been written, so "  A--B " gives "a_b", with no
            // underscore at either end.
            gap = !symbol.empty();
            continue;
        }
        if (gap) symbol += '_';
        gap = false;
        symbol += lower(*p);
    }
    if (!symbol.empty() && symbol.front() >= '0' && symbol.front() <= '9') symbol.insert(symbol.begin(), '_');
    return symbol;
}

}  // namespace zur::lv2
