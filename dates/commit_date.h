// SPDX-License-Identifier: MIT
// Commit dates as the history prints them: "2021-03-04 05:06:07 +0000",
// read exactly, compared as instants and printed back in their own offset.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dates {

// An instant to the nanosecond, with the UTC offset it was written in.
struct CommitDate {
  int64_t unixSeconds = 0;   // seconds since 1970-01-01 00:00:00 UTC
  int32_t nanoseconds = 0;   // 0 to 999,999,999
  int32_t offsetSeconds = 0; // east of UTC
};

// Reads "YYYY-MM-DD<spaces>H[H]:MM:SS[(.|,)fraction]<spaces>(+|-)HHMM" and
// nothing else; returns nothing for any other text.
std::optional<CommitDate> ParseCommitDate(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" in the date's own offset, without the offset.
std::string FormatDateTime(const CommitDate& date);

// Room for the text of any date FormatDateTime is given.
using DateTimeBuffer = std::array<char, 64>;

// The same text as FormatDateTime, written into the buffer: for printing a
// long list, where a new string per date would cost more than the rest.
std::string_view FormatDateTime(const CommitDate& date, DateTimeBuffer& buffer);

// True when a is a strictly later instant than b, whatever their offsets.
inline bool IsLater(const CommitDate& a, const CommitDate& b) {
  if (a.unixSeconds != b.unixSeconds) return a.unixSeconds > b.unixSeconds;
  return a.nanoseconds > b.nanoseconds;
}

}  // namespace dates
