// SPDX-License-Identifier: MIT
// The commit index, as the history's reader meets it: commits made to
// collide in the standard library's hash read as fast as any others, and
// each commit listed again is found, whatever turn the index has taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/commit_index.h"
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

// Every commit listed again is found at its place, whichever turns the
// index took before: its table doubled, then keyed once commits made to
// collide came, then doubled again with keyed hashes.
TEST(CommitIndex, FindsEveryCommitAgainAfterEachTurn) {
  const std::vector<std::string> before = harness::RandomIds(500, 16);
  const std::vector<std::string> colliding = harness::CollidingIds(100, 16);
  const std::vector<std::string> after = harness::RandomIds(3000, 24);
  std::vector<std::string> ids = before;
  ids.insert(ids.end(), colliding.begin(), colliding.end());
  ids.insert(ids.end(), after.begin(), after.end());

  // Sized for a few commits, so that the table doubles along the way.
  rollwise::CommitIndex index(16);
  std::vector<rollwise::kv> entries;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < ids.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", commit " << i);
      const std::optional<size_t> place = index.placeOf(ids[i], index.hashOf(ids[i]), entries);
      if (round == 0) {
        ASSERT_EQ(place, std::nullopt);
        entries.push_back({ids[i], {}});
      } else {
        ASSERT_EQ(place, i);
      }
    }
  }
  EXPECT_EQ(entries.size(), ids.size());
}

// Commits solved to share a hash in groups spread over the table, so that
// no run grows long, then asked for again and again, turn the index to its
// keyed hash all the same; as many random ones of the same shape never do.
TEST(CommitIndex, TurnsToItsKeyOnProbingThatRunsLongOnlyOnAverage) {
  struct Arrangement {
    const char* name;
    std::vector<std::string> ids;
    bool keyed;
  };
  const Arrangement arrangements[] = {
      {"groups of 64 spread 128 slots apart", harness::SpreadCollidingIds(100, 64, 64, 128), true},
      {"random", harness::RandomIds(6400, 64), false},
  };
  for (const Arrangement& a : arrangements) {
    SCOPED_TRACE(a.name);
    // Room for all from the start, as a history's length gives it.
    rollwise::CommitIndex index(a.ids.size());
    std::vector<rollwise::kv> entries;
    for (const std::string& id : harness::Repeated(a.ids, 5))
      if (!index.placeOf(id, index.hashOf(id), entries)) entries.push_back({id, {}});
    EXPECT_EQ(entries.size(), a.ids.size());
    EXPECT_EQ(index.keyed(), a.keyed);
  }
}

}  // namespace
