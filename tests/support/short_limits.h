// SPDX-License-Identifier: MIT
// The query limits of rollwise_short_limits: rollwise itself, built with
// main.cpp and these limits set before main runs, for the tests that wait
// for a limit to pass.
#pragma once

#include <chrono>

namespace harness {

inline constexpr std::chrono::milliseconds kShortListLimit{200};
inline constexpr std::chrono::milliseconds kShortHistoryLimit{500};
inline constexpr std::chrono::milliseconds kShortSideLimit{300};

}  // namespace harness
