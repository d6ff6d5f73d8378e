// SPDX-License-Identifier: MIT
// What a fuzz target does when the code under test breaks one of its
// promises: say which, then abort, so that libFuzzer keeps the input as a
// crash and the replay driver fails. Also what more than one target needs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "broken invariant: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (false)

// An offset written back as the grammar reads it, "+HHMM": hours up to 24,
// minutes up to 60, so the largest offsets come out as "+2460".
inline std::string offsetText(int32_t offsetSeconds) {
  const int32_t magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  int32_t hours = magnitude / 3600;
  int32_t minutes = magnitude % 3600 / 60;
  if (hours > 24) {
    hours = 24;
    minutes += 60;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%c%02d%02d", offsetSeconds < 0 ? '-' : '+', hours, minutes);
  return text;
}
