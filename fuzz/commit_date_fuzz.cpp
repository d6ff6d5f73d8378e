// SPDX-License-Identifier: MIT
// Any text as a commit date: what ParseCommitDate accepts is printed by
// FormatDateTime, given its fraction and offset again, and read a second
// time: the same instant to the nanosecond, in the same offset. The printed
// date and time are the ones the text was written with: a commit date is
// shown in its own offset, never moved into another.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "dates/commit_date.h"
#include "fuzz/check.h"

namespace {

// ".NNNNNNNNN", or nothing for a whole second.
std::string fractionText(int32_t nanoseconds) {
  if (nanoseconds == 0) return {};
  char text[16];
  std::snprintf(text, sizeof text, ".%09d", nanoseconds);
  return text;
}

int digitsAt(std::string_view text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = 0; i < count; ++i) value = value * 10 + (text[at + i] - '0');
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<dates::CommitDate> date = dates::ParseCommitDate(text);
  if (!date) return 0;

  FUZZ_CHECK(date->nanoseconds >= 0 && date->nanoseconds < 1'000'000'000);
  FUZZ_CHECK(date->offsetSeconds % 60 == 0);
  FUZZ_CHECK(date->offsetSeconds >= -90000 && date->offsetSeconds <= 90000);

  const std::string printed = dates::FormatDateTime(*date);
  FUZZ_CHECK(printed.size() == 19);
  // The text starts with the date itself, then spaces, then H or HH.
  FUZZ_CHECK(text.substr(0, 10) == std::string_view(printed).substr(0, 10));
  size_t at = 10;
  while (text[at] == ' ') ++at;
  const size_t hourDigits = text[at + 1] == ':' ? 1 : 2;
  FUZZ_CHECK(digitsAt(text, at, hourDigits) == digitsAt(printed, 11, 2));
  FUZZ_CHECK(text.substr(at + hourDigits, 6) == std::string_view(printed).substr(13, 6));

  const std::string again = printed + fractionText(date->nanoseconds) + " " + offsetText(date->offsetSeconds);
  const std::optional<dates::CommitDate> reread = dates::ParseCommitDate(again);
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(reread->unixSeconds == date->unixSeconds);
  FUZZ_CHECK(reread->nanoseconds == date->nanoseconds);
  FUZZ_CHECK(reread->offsetSeconds == date->offsetSeconds);
  FUZZ_CHECK(dates::FormatDateTime(*reread) == printed);
  return 0;
}
