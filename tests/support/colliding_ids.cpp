// SPDX-License-Identifier: MIT
// Solving identifiers for one value of std::hash<std::string_view>.
//
// libstdc++ hashes a text of a multiple of 8 bytes, on 64-bit systems, as
//
//   h = seed ^ (length * M)
//   for each 8-byte block w (little-endian):  h = (h ^ mix(w * M) * M) * M
//   return mix(mix(h) * M)              where mix(v) = v ^ (v >> 47)
//
// Every step is invertible (M is odd, and mix undoes itself), so for any
// beginning of an identifier there is exactly one last block that brings h
// to a chosen value; the final steps then give every such identifier the
// same hash.
#include "support/colliding_ids.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace harness {
namespace {

constexpr uint64_t kMultiplier = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
constexpr uint64_t kSeed = 0xc70f6907;
constexpr uint64_t kTarget = 0x0123456789abcdef;  // the value every h is brought to, by default

constexpr uint64_t inverse(uint64_t odd) {
  uint64_t x = odd;  // right in the lowest 3 bits; each step doubles that
  for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
  return x;
}
constexpr uint64_t kInverse = inverse(kMultiplier);
static_assert(kMultiplier * kInverse == 1);

uint64_t mix(uint64_t v) { return v ^ (v >> 47); }

uint64_t block(const std::string& text, size_t at) {
  uint64_t word = 0;
  for (size_t i = 0; i < 8; ++i) word |= uint64_t{static_cast<unsigned char>(text[at + i])} << (8 * i);
  return word;
}

// A byte that every reader keeps in an identifier.
bool kept(unsigned char byte) { return byte >= 0x20 && byte != 0x7f && (byte < 0x80 || byte > 0x9f); }

bool allKept(uint64_t word) {
  for (int i = 0; i < 8; ++i)
    if (!kept(static_cast<unsigned char>(word >> (8 * i)))) return false;
  return true;
}

void appendBlock(std::string& text, uint64_t word) {
  for (int i = 0; i < 8; ++i) text += static_cast<char>(word >> (8 * i));
}

// splitmix64: spreads a counter over all 64 bits.
uint64_t spread(uint64_t x) {
  x += 0x9e3779b97f4a7c15;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
  x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
  return x ^ (x >> 31);
}

// Hex digits of the number, `digits` of them, so that different numbers
// give different beginnings.
std::string beginning(uint64_t number, size_t digits) {
  std::string text(digits, '0');
  for (size_t i = digits; i-- > 0 && number != 0; number >>= 4) text[i] = "0123456789abcdef"[number & 0xf];
  return text;
}

// The last block that brings h, after the blocks of `head`, to `target`.
uint64_t solvedLastBlock(const std::string& head, size_t length, uint64_t target = kTarget) {
  uint64_t h = kSeed ^ (length * kMultiplier);
  for (size_t at = 0; at < head.size(); at += 8)
    h = (h ^ mix(block(head, at) * kMultiplier) * kMultiplier) * kMultiplier;
  const uint64_t mixed = (target * kInverse) ^ h;  // what mix(w * M) * M must be
  return mix(mixed * kInverse) * kInverse;
}

template <typename LastBlock>
std::vector<std::string> ids(size_t count, size_t length, LastBlock lastBlock) {
  if (length < 16 || length % 8 != 0) throw std::invalid_argument("length must be a multiple of 8, at least 16");
  std::vector<std::string> made;
  made.reserve(count);
  for (uint64_t tried = 0; made.size() < count; ++tried) {
    std::string id = beginning(tried, length - 8);
    const uint64_t last = lastBlock(id, tried);
    if (!allKept(last)) continue;
    appendBlock(id, last);
    made.push_back(std::move(id));
  }
  return made;
}

}  // namespace

std::vector<std::string> CollidingIds(size_t count, size_t length) {
  return ids(count, length, [length](const std::string& head, uint64_t) { return solvedLastBlock(head, length); });
}

std::vector<std::string> SpreadCollidingIds(size_t groups, size_t perGroup, size_t length, uint32_t spacing) {
  std::vector<std::vector<std::string>> members;
  for (uint64_t group = 0; group < groups; ++group) {
    // The hash is mix(mix(h) * M), so the h that gives a chosen hash is
    // mix(mix(hash) * M^-1).
    const uint64_t hash = (spread(group) << 32) | static_cast<uint32_t>(group * spacing);
    const uint64_t target = mix(mix(hash) * kInverse);
    members.push_back(
        ids(perGroup, length, [&](const std::string& head, uint64_t) { return solvedLastBlock(head, length, target); }));
  }
  std::vector<std::string> made;
  made.reserve(groups * perGroup);
  for (size_t member = 0; member < perGroup; ++member)
    for (std::vector<std::string>& group : members) made.push_back(std::move(group[member]));
  return made;
}

std::vector<std::string> Repeated(const std::vector<std::string>& ids, size_t times) {
  std::vector<std::string> all;
  all.reserve(ids.size() * times);
  for (size_t time = 0; time < times; ++time) all.insert(all.end(), ids.begin(), ids.end());
  return all;
}

std::vector<std::string> RandomIds(size_t count, size_t length) {
  return ids(count, length, [](const std::string&, uint64_t tried) { return spread(tried); });
}

std::string HistoryOf(const std::vector<std::string>& ids) {
  std::string text;
  text.reserve(ids.size() * (ids.empty() ? 0 : ids.front().size() + 48));
  // 2021-01-01 00:00:00 UTC and on, the newest first.
  for (size_t i = 0; i < ids.size(); ++i) {
    const size_t second = ids.size() - i;
    char date[48];
    std::snprintf(date, sizeof date, "2021-01-%02zu %02zu:%02zu:%02zu +0000", 1 + second / 86400, second / 3600 % 24,
                  second / 60 % 60, second % 60);
    text += "Commit: " + ids[i] + "\nDate: " + date + "\n";
  }
  return text;
}

}  // namespace harness
