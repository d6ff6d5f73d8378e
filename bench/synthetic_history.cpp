// SPDX-License-Identifier: MIT
// Synthetic flatpak histories for the benchmarks.
#include "bench/synthetic_history.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "dates/commit_date.h"

namespace bench {
namespace {

// splitmix64: cheap, well spread, and the same on every machine, so that
// the ids look like real hashes without any randomness between runs.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15u;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

void appendCommitId(std::string& text, size_t build) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (uint64_t word = 0; word < 4; ++word) {
    const uint64_t bits = mix(static_cast<uint64_t>(build) * 4 + word);
    for (int shift = 60; shift >= 0; shift -= 4) text += kHex[(bits >> shift) & 0xf];
  }
}

void appendDate(std::string& text, size_t build) {
  // 2021-01-01 00:00:00 UTC, then 3661 seconds per build.
  dates::CommitDate date;
  date.unixSeconds = 1609459200 + static_cast<int64_t>(build) * 3661;
  text += dates::FormatDateTime(date);
  text += " +0000";
}

}  // namespace

std::string SyntheticHistory(size_t commits, Order order) {
  if (commits == 0) commits = 1;
  std::string text =
      "        ID: org.test.Hello\n"
      "       Ref: app/org.test.Hello/x86_64/stable\n"
      "      Arch: x86_64\n"
      "    Branch: stable\n"
      "Collection: \n"
      "  Download: 192 bytes\n"
      " Installed: 1.0 kB\n"
      "   Runtime: org.test.Platform/x86_64/stable\n"
      "       Sdk: org.test.Platform/x86_64/stable\n"
      "\n";
  text.reserve(text.size() + commits * 150);

  // The newest build, with its parent; then the History entries.
  text += "    Commit: ";
  appendCommitId(text, commits);
  text += "\n";
  if (commits > 1) {
    text += "    Parent: ";
    appendCommitId(text, commits - 1);
    text += "\n";
  }
  text += "   Subject: Build " + std::to_string(commits) + "\n      Date: ";
  appendDate(text, commits);
  text += "\n   History: \n";

  std::vector<size_t> older;
  for (size_t build = commits - 1; build >= 1; --build) older.push_back(build);
  if (order == Order::Shuffled) {
    for (size_t i = older.size(); i > 1; --i) std::swap(older[i - 1], older[mix(i) % i]);
  }
  for (size_t build : older) {
    text += "\n    Commit: ";
    appendCommitId(text, build);
    text += "\n   Subject: Build " + std::to_string(build) + "\n      Date: ";
    appendDate(text, build);
    text += "\n";
  }
  return text;
}

}  // namespace bench
