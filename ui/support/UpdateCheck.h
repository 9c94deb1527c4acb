#pragma once

#include <cstdint>
#include <string>

namespace zur::ui::update {

// Main thread. Starts this process's one look for a newer published version and returns at once. The
// answer is cached in the user defaults from the main queue; every failure is silent. Later calls do nothing.
void check();

// Any thread. How many fresh answers this process has cached; panels redraw when it moves.
int32_t generation();

namespace detail {
// Replaces the built-in document address for this process; tests point it at a local server.
void setDefaultAddress(std::string url);
}  // namespace detail

}  // namespace zur::ui::update
