// SPDX-License-Identifier: MIT
// The commit index, as the history's reader meets it: commits made to
// collide in the standard library's hash read as fast as any others, and
// each commit listed again is found, whatever turn the index has taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/history.h"
#include "support/colliding_ids.h"

namespace {

using rollwise::VersionMap;

// A subject can put lines of its own into the history, so a publisher can
// list commits solved to share one hash. The index hashes with a key of its
// own, drawn each run, and reads them in the time of as many others.
TEST(CommitIndex, ReadsCommitsMadeToCollideAsFastAsAnyOthers) {
  const size_t kCount = 40000;
  const std::vector<std::string> colliding = harness::CollidingIds(kCount, 64);
  const size_t shared = std::hash<std::string_view>{}(colliding.front());
  for (const std::string& id : colliding)
    ASSERT_EQ(std::hash<std::string_view>{}(id), shared) << "the ids do not collide in this standard library";
  const std::string crafted = harness::HistoryOf(colliding);
  const std::string random = harness::HistoryOf(harness::RandomIds(kCount, 64));

  // The best of a few readings each, taken in turns, so that a busy
  // machine slows both alike.
  using Clock = std::chrono::steady_clock;
  const auto reading = [&](const std::string& history) {
    const auto start = Clock::now();
    const VersionMap versions(history);
    const auto took = Clock::now() - start;
    EXPECT_EQ(versions.size(), kCount);
    return took;
  };
  Clock::duration craftedBest = Clock::duration::max(), randomBest = Clock::duration::max();
  for (int round = 0; round < 5; ++round) {
    craftedBest = std::min(craftedBest, reading(crafted));
    randomBest = std::min(randomBest, reading(random));
  }
  const auto us = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); };
  EXPECT_LT(craftedBest, 4 * randomBest) << "made to collide: " << us(craftedBest) << " us, random: " << us(randomBest)
                                         << " us";
}

// Once commits made to collide have turned the index to its keyed hash, it
// finds each of them again: listed once more with a later date, a commit
// keeps its place and takes that date.
TEST(CommitIndex, FindsCommitsMadeToCollideAgain) {
  const std::vector<std::string> ids = harness::CollidingIds(1000, 16);
  std::string history = harness::HistoryOf(ids);
  for (size_t i = 0; i < 10; ++i) history += "Commit: " + ids[i] + "\nDate: 2022-01-01 00:00:00 +0000\n";
  const VersionMap versions(history);
  ASSERT_EQ(versions.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(versions.entries()[i].Key, ids[i]);
    EXPECT_EQ(dates::FormatDateTime(versions.entries()[i].Value).starts_with("2022-"), i < 10);
  }
}

}  // namespace
