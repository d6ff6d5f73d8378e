// SPDX-License-Identifier: MIT
// flatpak's answers a line at a time.
#pragma once

#include <cstring>
#include <string_view>

namespace rollwise {

// Calls `take` with each line of the text, without its newline; a last line
// without one counts too. memchr finds the newlines a word at a time, which
// a long history makes worth it.
template <typename Take>
void ForEachLine(std::string_view text, Take take) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const void* newline = std::memchr(at, '\n', static_cast<size_t>(end - at));
    const char* lineEnd = newline != nullptr ? static_cast<const char*>(newline) : end;
    take(std::string_view(at, static_cast<size_t>(lineEnd - at)));
    at = lineEnd + 1;
  }
}

}  // namespace rollwise
