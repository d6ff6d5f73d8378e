// Synthetic flatpak histories for the benchmarks, laid out like the real
// `flatpak remote-info --log` output: the ref's details, the newest commit
// with its parent, then one History entry per older build.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// A history of `commits` builds (at least one), newest first, with distinct
// 64-hex commit ids and distinct dates one hour, one minute and one second
// apart. The same count always gives the same text.
std::string SyntheticHistory(size_t commits);

}  // namespace bench
