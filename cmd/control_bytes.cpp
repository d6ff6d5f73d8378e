// SPDX-License-Identifier: MIT
// Finding a control byte in an identifier, eight bytes at a time: a long
// history holds one identifier per build, and each is looked at.
#include "cmd/control_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace rollwise {
namespace {

constexpr uint64_t kLanes = 0x0101010101010101;
constexpr uint64_t kTops = 0x8080808080808080;

// The top bit of each byte lane that is zero, and of no other: subtracting
// 1 borrows into a lane's top bit only from a zero lane, and never beyond
// it when that lane's own top bit was clear.
uint64_t zeroLanes(uint64_t word) { return (word - kLanes) & ~word & kTops; }

// A byte's bits 0x60 are both clear exactly for 0x00 to 0x1f and 0x80 to
// 0x9f; DEL is the one control above them.
bool isControl(unsigned char byte) { return (byte & 0x60) == 0 || byte == 0x7f; }

}  // namespace

bool HoldsControlByte(std::string_view text) {
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if ((zeroLanes(word & (0x60 * kLanes)) | zeroLanes(word ^ (0x7f * kLanes))) != 0) return true;
  }
  return std::any_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                     [](char c) { return isControl(static_cast<unsigned char>(c)); });
}

}  // namespace rollwise
