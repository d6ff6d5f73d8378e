// Reading commits and dates out of flatpak's history text, and ordering them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <random>

#include "cmd/getVersions.h"

namespace {

using namespace std::string_literals;
using rollwise::ParseHistory;
using rollwise::sortByKeys;

// The map as commit -> printed date and time, easy to compare.
std::map<std::string, std::string> printed(const rollwise::VersionMap& versions) {
  std::map<std::string, std::string> result;
  // The printed form leaves out the fraction and the offset, so two dates that differ only there
  // compare equal in these maps.
  for (const auto& [commit, date] : versions) result[commit] = dates::FormatDateTime(date);
  return result;
}

// What flatpak prints for an app with three builds.
constexpr const char* kThreeBuilds =
    "        ID: org.test.Hello\n"
    "       Ref: app/org.test.Hello/x86_64/stable\n"
    "      Arch: x86_64\n"
    "    Branch: stable\n"
    "Collection: \n"
    "  Download: 1.0 kB\n"
    " Installed: 1.0 kB\n"
    "   Runtime: org.test.Platform/x86_64/stable\n"
    "       Sdk: org.test.Platform/x86_64/stable\n"
    "\n"
    "    Commit: ccc\n"
    "    Parent: bbb\n"
    "   Subject: Build 3\n"
    "      Date: 2021-03-06 05:06:07 +0000\n"
    "\n"
    "History:\n"
    "\n"
    "    Commit: bbb\n"
    "   Subject: Build 2\n"
    "      Date: 2021-03-05 05:06:07 +0000\n"
    "\n"
    "    Commit: aaa\n"
    "   Subject: Build 1\n"
    "      Date: 2021-03-04 05:06:07 +0000\n";

struct Case {
  const char* name;
  // A std::string rather than a C string, because the NUL case carries a zero byte that would
  // otherwise end the text early.
  std::string history;
  std::map<std::string, std::string> expected;
};

// The nth commit label goes with the nth date label, wherever the two stand in the text. In the
// extra date case the 1999 date inside the subject is the first date, so aaa takes it, bbb takes
// 2021-03-04, and 2021-03-05 is left without a commit. A date that fails to parse still uses up
// its position: in the carriage return case the first pair is lost, yet bbb keeps its own date.
TEST(History, ScansLabelsAndPairsThemByPosition) {
  const Case cases[] = {
      {"flatpak's own layout", kThreeBuilds,
       {{"ccc", "2021-03-06 05:06:07"}, {"bbb", "2021-03-05 05:06:07"}, {"aaa", "2021-03-04 05:06:07"}}},
      {"empty text", "", {}},
      {"no commit label", "Date: 2021-03-04 05:06:07 +0000\n", {}},
      {"lower-case label", "commit: aaa\nDate: 2021-03-04 05:06:07 +0000\n", {}},
      {"label after other text, even inside a word",
       "xCommit: aaa\nDate: 2021-03-04 05:06:07 +0000\n", {{"aaa", "2021-03-04 05:06:07"}}},
      {"no newline at the end", "Commit: aaa\nDate: 2021-03-04 05:06:07 +0000",
       {{"aaa", "2021-03-04 05:06:07"}}},
      {"capture keeps spaces and bytes after the label",
       "Commit:  a b \x01\xff\nDate: 2021-03-04 05:06:07 +0000\n", {{" a b \x01\xff", "2021-03-04 05:06:07"}}},
      {"a second label in a line belongs to the capture",
       "Commit: aaa Commit: bbb\nDate: 2021-03-04 05:06:07 +0000\n",
       {{"aaa Commit: bbb", "2021-03-04 05:06:07"}}},
      {"commit and date on one line: each label is scanned for on its own",
       "Commit: aaa Date: 2021-03-04 05:06:07 +0000\n",
       {{"aaa Date: 2021-03-04 05:06:07 +0000", "2021-03-04 05:06:07"}}},
      {"empty identifier", "Commit: \nDate: 2021-03-04 05:06:07 +0000\n", {{"", "2021-03-04 05:06:07"}}},
      {"date ending in a carriage return is dropped",
       "Commit: aaa\r\nDate: 2021-03-04 05:06:07 +0000\r\nCommit: bbb\nDate: 2021-03-05 05:06:07 +0000\n",
       {{"bbb", "2021-03-05 05:06:07"}}},
      {"two spaces after the date label drop the pair",
       "Commit: aaa\nDate:  2021-03-04 05:06:07 +0000\n", {}},
      {"spaces inside the date are accepted",
       "Commit: aaa\nDate: 2021-03-04   5:06:07   +0000\n", {{"aaa", "2021-03-04 05:06:07"}}},
      {"a commit without a date is dropped",
       "Commit: aaa\nDate: 2021-03-04 05:06:07 +0000\nCommit: bbb\n", {{"aaa", "2021-03-04 05:06:07"}}},
      {"extra dates beyond the commits are ignored",
       "Commit: aaa\nDate: 2021-03-04 05:06:07 +0000\nDate: 2021-03-05 05:06:07 +0000\n",
       {{"aaa", "2021-03-04 05:06:07"}}},
      {"an extra date shifts every later pair",
       "Subject: Date: 1999-01-01 00:00:00 +0000\n"
       "Commit: aaa\nDate: 2021-03-04 05:06:07 +0000\nCommit: bbb\nDate: 2021-03-05 05:06:07 +0000\n",
       {{"aaa", "1999-01-01 00:00:00"}, {"bbb", "2021-03-04 05:06:07"}}},
      {"a later good date replaces an earlier one",
       "Commit: aaa\nDate: 2021-03-04 05:06:07 +0000\nCommit: aaa\nDate: 2021-03-09 05:06:07 +0000\n",
       {{"aaa", "2021-03-09 05:06:07"}}},
      {"a later bad date leaves the earlier one",
       "Commit: aaa\nDate: 2021-03-04 05:06:07 +0000\nCommit: aaa\nDate: yesterday\n",
       {{"aaa", "2021-03-04 05:06:07"}}},
      {"NUL bytes are bytes like any other",
       "Commit: a\0b\nDate: 2021-03-04 05:06:07 +0000\n"s, {{"a\0b"s, "2021-03-04 05:06:07"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole maps are compared, so a commit that should have been dropped fails the case just as a
    // missing one does.
    EXPECT_EQ(printed(ParseHistory(c.history)), c.expected);
  }
}

TEST(History, ListsNewestFirstByInstant) {
  const rollwise::VersionMap versions = ParseHistory(
      "Commit: noon-utc\nDate: 2021-03-04 12:00:00 +0000\n"
      // Printed later on the clock, but an hour earlier in time.
      "Commit: one-pm-east\nDate: 2021-03-04 13:00:00 +0200\n"
      "Commit: same-second-later\nDate: 2021-03-04 12:00:00.5 +0000\n"
      "Commit: oldest\nDate: 1999-12-31 23:59:59 +0000\n");
  std::vector<std::string> order;
  for (const rollwise::kv& entry : sortByKeys(versions)) order.push_back(entry.Key);
  // In UTC the instants are 12:00:00.5, 12:00:00, 11:00:00 (13:00 less two hours) and the one in
  // 1999. Sorting by the printed clock would wrongly put one-pm-east first.
  EXPECT_EQ(order, (std::vector<std::string>{"same-second-later", "noon-utc", "one-pm-east", "oldest"}));
  // Each is still printed in the offset it was given with.
  EXPECT_EQ(dates::FormatDateTime(versions.at("one-pm-east")), "2021-03-04 13:00:00");
  // The half second decided the order above but is not printed.
  EXPECT_EQ(dates::FormatDateTime(versions.at("same-second-later")), "2021-03-04 12:00:00");
}

// A history of `blocks` commits drawn from a few ids and a few dates, so
// that commits come back and instants are shared, with now and then a bad
// date, a missing one, a stray date label or a carriage return.
std::string jumbledHistory(std::mt19937& random, int blocks, int idCount, int dateCount) {
  // Gives 0 to count - 1, so count must be above zero.
  const auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
  std::string text = "        ID: org.test.Hello\n\n";
  for (int i = 0; i < blocks; ++i) {
    // The optional x makes a separate commit of the same number: with an idCount of 1 both id0 and
    // xid0 can appear.
    text += "    Commit: " + std::string(pick(4) == 0 ? "x" : "") + "id" + std::to_string(pick(idCount)) +
            (pick(20) == 0 ? "\r" : "") + "\n";
    // A valid date with no commit of its own, so the dates after it each pair with a later commit
    // than the one they were written under.
    if (pick(25) == 0) text += "   Subject: Date: 2021-01-01 00:00:00 +0000\n";
    // Of twelve draws, one writes a date that does not parse, which loses its pair but holds its
    // position. One writes no date, so that following dates move up to earlier commits. The other
    // ten write a valid date.
    switch (pick(12)) {
      case 0: text += "      Date: yesterday\n"; break;
      case 1: break;
      default:
        // Days run from 10 to 27 and seconds from 10 to 59, so both have the two digits the date
        // grammar demands. A dateCount of 900 is 18 days times 50 seconds and reaches them all;
        // with 8, the division by 18 gives 0, so the second is always 10 and only days 10 to 17
        // occur.
        text += "      Date: 2021-03-" + std::to_string(10 + pick(dateCount) % 18) + " 05:06:" +
                std::to_string(10 + pick(dateCount) / 18 % 50) + (pick(6) == 0 ? ".5" : "") +
                (pick(5) == 0 ? " +0100" : " +0000") + "\n";
    }
    text += "\n";
  }
  return text;
}

// NewestFirst works straight from the text, and must agree with parsing into a map and sorting
// that. The map keeps one date for each commit, so repeated commits test that NewestFirst settles
// on the same one. The fixed seed lets a failing round come up again on the next run.
TEST(History, NewestFirstListsWhatTheSortedMapHolds) {
  std::mt19937 random(20210304);
  for (int round = 0; round < 600; ++round) {
    // Few dates make shared instants, many make them rare.
    const int dateCount = round % 3 == 0 ? 8 : 900;
    // Sizes cycle from 0 to 149 blocks, so rounds 0, 150, 300 and 450 hold just the header and
    // must list nothing. The number of ids cycles separately from 1 to 60: round 61 has 61 blocks
    // but an idCount of 2, which makes many repeats.
    const std::string text = jumbledHistory(random, round % 150, 1 + round % 60, dateCount);
    SCOPED_TRACE(text);
    // Entries of one instant may come in either order, so both lists are
    // compared as (instant, commit, offset) in a fixed order, after checking
    // that the listing's own order is newest first.
    using Entry = std::tuple<int64_t, int32_t, std::string, int32_t>;
    std::vector<Entry> expected, listed;
    // Seconds and nanoseconds are negated so that ascending tuple order is newest first. The
    // offset is kept as well, since equal instants alone would not show that it was changed.
    for (const rollwise::kv& entry : sortByKeys(ParseHistory(text)))
      expected.emplace_back(-entry.Value.unixSeconds, -entry.Value.nanoseconds, entry.Key, entry.Value.offsetSeconds);
    const std::vector<rollwise::HistoryEntry> list = rollwise::NewestFirst(text);
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) {
        // Asks that no entry be later than the one before it, which lets equal instants through.
        // This has to look at the list itself, as the sort below would hide a wrong order.
        EXPECT_FALSE(dates::IsLater(list[i].date, list[i - 1].date)) << "at " << i;
      }
      listed.emplace_back(-list[i].date.unixSeconds, -list[i].date.nanoseconds, std::string(list[i].commit),
                          list[i].date.offsetSeconds);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    // Vectors keep duplicates, so a commit listed twice fails here even if both entries are the
    // same.
    EXPECT_EQ(listed, expected);
  }
}

// The sizes at which there is no pair of entries to compare: an empty map gives an empty list, and
// a single commit comes back as one entry.
TEST(History, SortsNothingAndOneAlike) {
  EXPECT_TRUE(sortByKeys({}).empty());
  EXPECT_EQ(sortByKeys(ParseHistory("Commit: a\nDate: 2021-03-04 05:06:07 +0000\n")).size(), 1u);
}

}  // namespace
