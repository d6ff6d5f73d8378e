// SPDX-License-Identifier: MIT
// The commit index, as the history's reader meets it: commits made to
// collide in the standard library's hash read as fast as any others, and
// each commit listed again is found, whatever turn the index has taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
  rollwise::CommitEntries entries;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < ids.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", commit " << i);
      const std::optional<size_t> place = index.placeOf(ids[i], index.hashOf(ids[i]), entries);
      if (round == 0) {
        ASSERT_EQ(place, std::nullopt);
        entries.add(ids[i], {});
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
    rollwise::CommitEntries entries;
    for (const std::string& id : harness::Repeated(a.ids, 5))
      if (!index.placeOf(id, index.hashOf(id), entries)) entries.add(id, {});
    EXPECT_EQ(entries.size(), a.ids.size());
    EXPECT_EQ(index.keyed(), a.keyed);
  }
}

// Commits with hashes of the test's choosing, looked up as the reader looks
// them up: how the table weighs what it meets, by its own probe count,
// whatever hash a publisher could defeat.
class ChosenHashes {
 public:
  explicit ChosenHashes(size_t expected) : index_(expected) {}

  // The place placeOf gives the commit under the plain hash `hash`; a new
  // commit is recorded, as the reader records it.
  std::optional<size_t> lookUp(const std::string& id, uint32_t hash) {
    const std::optional<size_t> place = index_.placeOf(id, {hash, false}, entries_);
    if (!place) entries_.add(id, {});
    return place;
  }

  // Each commit given, looked up `times` times over, in turns.
  void lookUpAll(const std::vector<std::pair<std::string, uint32_t>>& commits, size_t times) {
    for (size_t round = 0; round < times; ++round)
      for (const auto& [id, hash] : commits) lookUp(id, hash);
  }

  const rollwise::CommitIndex& index() const { return index_; }
  size_t size() const { return entries_.size(); }

 private:
  rollwise::CommitIndex index_;
  rollwise::CommitEntries entries_;
};

std::string commitNamed(const char* group, size_t member) { return std::string(group) + std::to_string(member); }

// A table of 256 slots holding 128 commits, about to grow to 512: one group
// of 40 whose run starts 20 slots before the table's end and goes on at its
// start, one of 40 whose run starts after that, and 48 alone. No lookup
// meets 64 taken slots; but the grown table takes the first group's second
// half first, then the other group, then the first half, whose last members
// would probe past 64. The grown table turns keyed, and every commit is
// found again: by its keyed hash, and by the plain one a lookup took before
// the turn, as the reader's waiting lookups have.
TEST(CommitIndex, AGrowthThatMeetsALongRunTurnsToTheKeyAndLosesNothing) {
  std::vector<std::pair<std::string, uint32_t>> commits;
  for (uint32_t k = 0; k < 40; ++k) commits.emplace_back(commitNamed("wrapping", k), 492 + 512 * (k + 1));
  for (uint32_t k = 0; k < 40; ++k) commits.emplace_back(commitNamed("after", k), 5 + 512 * (k + 1));
  for (uint32_t k = 0; k < 48; ++k) commits.emplace_back(commitNamed("alone", k), 100 + k);
  ChosenHashes table(128);
  table.lookUpAll(commits, 1);
  ASSERT_EQ(table.size(), 128u);
  ASSERT_FALSE(table.index().keyed());
  EXPECT_LT(table.index().probing().work, 4096u) << "the lookups so far are within the allowance";

  // The 129th lookup grows the table, for a new commit far from the runs:
  // the growth alone turns the table keyed. A table that left out what it
  // could not place instead would go on with the plain hash, and only a
  // later lookup of such a commit would turn it.
  EXPECT_EQ(table.lookUp("late", 300), std::nullopt);
  commits.emplace_back("late", 300);
  EXPECT_TRUE(table.index().keyed());
  for (size_t place = 0; place < commits.size(); ++place) {
    SCOPED_TRACE(commits[place].first);
    EXPECT_EQ(table.lookUp(commits[place].first, commits[place].second), place) << "by the plain hash";
    EXPECT_TRUE(table.index().hashOf(commits[place].first).keyed);
  }
  EXPECT_EQ(table.size(), commits.size());
}

// What the table's probing costs decides when it turns to its key: on
// average more than 4 slots a lookup, once the first lookups' allowance is
// spent, a compare with another commit of the same hash weighed as 16 more.
TEST(CommitIndex, TurnsToItsKeyOnTheProbingItCounts) {
  struct Arrangement {
    const char* name;
    size_t expected;  // the table is sized for this many
    std::vector<std::pair<std::string, uint32_t>> commits;
    size_t times;  // each looked up this many times over
    bool keyed;
  };
  std::vector<std::pair<std::string, uint32_t>> runsOf16, sharedBy3, random, oneSlot, oneHash;
  // 64 runs of 16 commits each, 32 slots apart: no run meets the next, no
  // two commits share a hash, and a lookup passes 7.5 slots on average.
  for (uint32_t group = 0; group < 64; ++group)
    for (uint32_t k = 0; k < 16; ++k)
      runsOf16.emplace_back(commitNamed("run", group * 16 + k), group * 32 + 2048 * (k + 1));
  // 300 groups of 3 commits sharing a hash: a lookup passes one slot on
  // average, and that slot holds its own hash.
  for (uint32_t group = 0; group < 300; ++group)
    for (uint32_t k = 0; k < 3; ++k) sharedBy3.emplace_back(commitNamed("shared", group * 3 + k), group * 6);
  // Spread over the table as a good hash spreads them (Fibonacci hashing).
  for (uint64_t k = 0; k < 1024; ++k)
    random.emplace_back(commitNamed("random", k), static_cast<uint32_t>((k + 1) * 0x9e3779b97f4a7c15 >> 32));
  // A short history whose commits met in one slot, or shared one hash.
  for (uint32_t k = 0; k < 10; ++k) oneSlot.emplace_back(commitNamed("slot", k), 7 + 64 * k);
  for (uint32_t k = 0; k < 2; ++k) oneHash.emplace_back(commitNamed("hash", k), 7);
  const Arrangement arrangements[] = {
      {"runs of 16, looked up five times", 1024, runsOf16, 5, true},
      {"runs of 16, looked up once", 1024, runsOf16, 1, false},
      {"groups of 3 sharing a hash, five times", 900, sharedBy3, 5, true},
      {"random hashes, five times", 1024, random, 5, false},
      {"ten commits in one slot, twice", 16, oneSlot, 2, false},
      {"two commits of one hash, twice", 16, oneHash, 2, false},
  };
  for (const Arrangement& a : arrangements) {
    SCOPED_TRACE(a.name);
    ChosenHashes table(a.expected);
    table.lookUpAll(a.commits, a.times);
    EXPECT_EQ(table.size(), a.commits.size());
    EXPECT_EQ(table.index().keyed(), a.keyed);
    EXPECT_EQ(table.index().probing().lookups, a.commits.size() * a.times);
  }
}

// The probe count itself: each slot passed over counts one, and one that
// holds the commit's own hash on another commit counts 17, the slot and the
// compare.
TEST(CommitIndex, CountsEachSlotPassedAndEachCompareWithAnotherCommit) {
  struct Counted {
    const char* name;
    std::vector<uint32_t> hashes;  // of the commits, looked up once each
    size_t work;
  };
  const Counted cases[] = {
      {"apart", {1, 2, 3}, 0},
      {"one slot, three hashes", {1, 65, 129}, 0 + 1 + 2},
      {"one hash, three commits", {1, 1, 1}, 0 + 17 + 34},
      {"a run met at its start, by another slot's commit", {1, 2, 3, 65}, 0 + 0 + 0 + 3},
  };
  for (const Counted& c : cases) {
    SCOPED_TRACE(c.name);
    ChosenHashes table(16);
    for (size_t k = 0; k < c.hashes.size(); ++k) table.lookUp(commitNamed("c", k), c.hashes[k]);
    EXPECT_EQ(table.index().probing().work, c.work);
    EXPECT_FALSE(table.index().keyed());
  }
}

}  // namespace
