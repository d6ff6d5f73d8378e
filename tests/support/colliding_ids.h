// SPDX-License-Identifier: MIT
// Commit identifiers made to collide in a hash table keyed by the standard
// library's std::hash<std::string_view>, and histories that list them: a
// publisher can put such lines into a history through a build's subject.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace harness {

// `count` distinct identifiers of `length` bytes (a multiple of 8, at
// least 16) that all share one value of std::hash<std::string_view> as
// libstdc++ computes it on 64-bit systems, with its fixed seed. Each begins
// with hex digits of its own; its last eight bytes are solved for the
// shared value, and are bytes that no reader drops (no control byte).
std::vector<std::string> CollidingIds(size_t count, size_t length);

// `groups` groups of `perGroup` distinct identifiers of `length` bytes, as
// above, each group sharing a value of std::hash<std::string_view> of its
// own, whose low 32 bits are those of the group before plus `spacing`: in a
// table of enough slots probed in a line, each group makes a run of its own,
// no longer than the group, that never meets the next. The groups take
// turns, one member each, so that the members of a group stand far apart.
std::vector<std::string> SpreadCollidingIds(size_t groups, size_t perGroup, size_t length, uint32_t spacing);

// The identifiers, then all of them again `times - 1` more times: a history
// that asks for every commit once more after the first time.
std::vector<std::string> Repeated(const std::vector<std::string>& ids, size_t times);

// Identifiers of the same shape, their last eight bytes random.
std::vector<std::string> RandomIds(size_t count, size_t length);

// A history listing each identifier once, newest first as flatpak lists
// them, dated a second apart.
std::string HistoryOf(const std::vector<std::string>& ids);

}  // namespace harness
