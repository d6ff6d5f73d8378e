// SPDX-License-Identifier: MIT
// Synthetic flatpak histories for the benchmarks, laid out like the real
// `flatpak remote-info --log` output: the ref's details, the newest commit
// with its parent, then one History entry per older build.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// The order of a history's History entries.
enum class Order {
  NewestFirst,  // as flatpak lists them
  Shuffled,     // a fixed pseudo-random order, for the cost of sorting
};

// A history of `commits` builds (at least one) with distinct 64-hex commit
// ids and distinct dates one hour, one minute and one second apart. The
// same count and order always give the same text.
std::string SyntheticHistory(size_t commits, Order order = Order::NewestFirst);

}  // namespace bench
