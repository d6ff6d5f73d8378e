// SPDX-License-Identifier: MIT
// rollwise with short query limits: the limits are data of the bridge, set
// here before main runs (the program's own values are constant-initialized,
// so they are in place before any initializer of this kind).
#include "cmd/flatpak.h"
#include "support/short_limits.h"

namespace {

const bool kShortened = [] {
  rollwise::Limits = {.completionList = harness::kShortListLimit,
                      .completionHistory = harness::kShortHistoryLimit,
                      .sideQuery = harness::kShortSideLimit};
  return true;
}();

}  // namespace
