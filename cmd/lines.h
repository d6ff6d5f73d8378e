// SPDX-License-Identifier: MIT
// flatpak's answers a line at a time, and without their padding.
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

// flatpak's one-value answers (a commit, a column of a row) without the
// spaces, tabs and line end that it pads them with.
inline std::string_view TrimmedAnswer(std::string_view answer) {
  constexpr std::string_view kPadding = " \t\r\n";
  const size_t first = answer.find_first_not_of(kPadding);
  if (first == std::string_view::npos) return {};
  return answer.substr(first, answer.find_last_not_of(kPadding) - first + 1);
}

}  // namespace rollwise
