// SPDX-License-Identifier: MIT
// Reading commits and dates out of flatpak's history text, and ordering them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/history.h"

namespace {

using namespace std::string_literals;
using rollwise::sortByKeys;
using rollwise::VersionMap;

// Each commit with its printed date, in the order given.
using Listed = std::vector<std::pair<std::string, std::string>>;

template <typename Entries>
Listed listed(const Entries& entries) {
  Listed result;
  for (const rollwise::kv& entry : entries) result.emplace_back(entry.Key, dates::FormatDateTime(entry.Value));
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
  std::string history;
  Listed expected;  // in the order the history first names them
};

// The history fed to a reader in pieces of `size` bytes, as a pipe may
// bring it: lines split anywhere, a label cut in two.
VersionMap readInPieces(std::string_view history, size_t size) {
  rollwise::HistoryReader reader;
  for (size_t at = 0; at < history.size(); at += size) reader.feed(history.substr(at, size));
  return reader.finish();
}

template <size_t N>
void expectEachRead(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listed(VersionMap(c.history).entries()), c.expected);
    for (const size_t size : {size_t{1}, size_t{2}, size_t{5}, size_t{9}, size_t{64}}) EXPECT_EQ(listed(readInPieces(c.history, size).entries()), c.expected) << size;
  }
}

TEST(HistoryReader, CountsEachBuildOnceAsItComes) {
  rollwise::HistoryReader reader;
  reader.feed("    Commit: bbb\n");
  EXPECT_EQ(reader.builds(), 0u);  // no date yet
  reader.feed("      Date: 2021-03-05 05:06:07 +0000\n    Comm");
  EXPECT_EQ(reader.builds(), 1u);
  reader.feed("it: aaa\n      Date: 2021-03-04 05:06:07 +0000\n    Commit: bbb\n");
  EXPECT_EQ(reader.builds(), 2u);  // bbb again, without its date yet
  reader.feed("      Date: 2021-03-05 05:06:07 +0000\n    Commit: ccc\n      Date: 2021-03-06 05:06:07 +0000");
  EXPECT_EQ(reader.builds(), 2u);  // ccc's date line has not ended yet
  const VersionMap versions = reader.finish();
  EXPECT_EQ(listed(versions.entries()),
            (Listed{{"bbb", "2021-03-05 05:06:07"}, {"aaa", "2021-03-04 05:06:07"}, {"ccc", "2021-03-06 05:06:07"}}));
}

TEST(HistoryReader, PassesOverLongLinesThatNoLabelStartsWhereverTheyAreCut) {
  // A subject of 8 MiB in pieces of 4 KiB, one that starts like a label,
  // padding split from its label, and 8 MiB of padding alone: only the two
  // builds count, and a reader that looked at a line's whole start again at
  // each piece would take minutes.
  const std::string subject(size_t{8} << 20, 'x');
  const std::string history = "    Commit: aaa\n   Subject: " + subject + "\n      Date: 2021-03-04 05:06:07 +0000\n" +
                              "    Commi" + subject + "\n" + std::string(size_t{8} << 20, ' ') + "\n" +
                              std::string(5000, ' ') + "Commit: bbb\n      Date: 2021-03-05 05:06:07 +0000\n";
  for (const size_t size : {size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(listed(readInPieces(history, size).entries()),
              (Listed{{"aaa", "2021-03-04 05:06:07"}, {"bbb", "2021-03-05 05:06:07"}}));
  }
}

// 64 hex digits, flatpak's own form of a commit, different for each n.
std::string hexCommit(size_t n) {
  std::string id(64, '0');
  for (size_t at = 0; n != 0 && at < id.size(); ++at, n /= 16) id[63 - at] = "0123456789abcdef"[n % 16];
  return id.replace(0, 8, "c0ffee00");
}

// A long history of flatpak's own form, with the first commit listed again
// after more entries than the reader leaves waiting, then the last one
// again with a bad date, cut in two at every byte: each cut must read as the
// whole does.
TEST(HistoryReader, ReadsAnEntryCutAtAnyByteAsTheWholeOne) {
  std::string history = "        ID: org.test.Hello\n\n";
  Listed expected;
  for (size_t build = 0; build < 20; ++build) {
    const std::string date = "2021-03-" + std::to_string(10 + build) + " 05:06:07 +0000";
    history += "    Commit: " + hexCommit(build) + "\n   Subject: Build\n      Date: " + date + "\n\n";
    expected.emplace_back(hexCommit(build), date.substr(0, 19));
  }
  history += "    Commit: " + hexCommit(0) + "\n      Date: 2022-01-01 00:00:00 +0000\n";
  history += "    Commit: " + hexCommit(19) + "\n      Date: 2022-01-01 00:00:00 +0000\r\n";
  expected.front().second = "2022-01-01 00:00:00";
  ASSERT_EQ(listed(VersionMap(history).entries()), expected);
  for (size_t cut = 0; cut <= history.size(); ++cut) {
    rollwise::HistoryReader reader;
    reader.feed(std::string_view(history).substr(0, cut));
    reader.feed(std::string_view(history).substr(cut));
    ASSERT_EQ(listed(reader.finish().entries()), expected) << "cut at " << cut;
  }
}

// flatpak's commits are read as 64 hex digits; any other commit is read
// as it is, and the longest commit and date an entry may have are bounds
// wherever a piece ends.
TEST(History, ReadsCommitsOfEveryFormUpToTheLongest) {
  const std::string date = "\nDate: 2021-03-04 05:06:07 +0000\n";
  const std::string longest(rollwise::kLongestCommit, 'x');
  const std::string hex = hexCommit(0xabc);
  // A date padded with spaces inside, as the grammar allows, to a length.
  const auto padded = [](size_t length) { return "2021-03-04" + std::string(length - 25, ' ') + " 05:06:07 +0000"; };
  const Case cases[] = {
      {"64 hex digits", "Commit: " + hex + date, {{hex, "2021-03-04 05:06:07"}}},
      {"64 hex digits in upper case", "Commit: C0FFEE00" + hex.substr(8) + date,
       {{"C0FFEE00" + hex.substr(8), "2021-03-04 05:06:07"}}},
      {"63 and 65 hex digits", "Commit: " + hex.substr(1) + date + "Commit: " + hex + "a" + date,
       {{hex.substr(1), "2021-03-04 05:06:07"}, {hex + "a", "2021-03-04 05:06:07"}}},
      {"64 hex digits but one", "Commit: " + hex.substr(0, 63) + "g" + date,
       {{hex.substr(0, 63) + "g", "2021-03-04 05:06:07"}}},
      {"64 bytes, one a control", "Commit: " + hex.substr(0, 63) + "\x1b" + date, {}},
      {"64 bytes, one of them 0x80", "Commit: " + hex.substr(0, 63) + "\x80" + date, {}},
      {"the longest commit", "Commit: " + longest + date, {{longest, "2021-03-04 05:06:07"}}},
      {"a commit one byte longer is no build", "Commit: " + longest + "x" + date + "Commit: b" + date,
       {{"b", "2021-03-04 05:06:07"}}},
      {"the longest date", "Commit: a\nDate: " + padded(rollwise::kLongestDate) + "\n", {{"a", "2021-03-04 05:06:07"}}},
      {"a date one byte longer is no date", "Commit: a\nDate: " + padded(rollwise::kLongestDate + 1) + "\n", {}},
      {"a date one byte longer after a good one",
       "Commit: a" + date + "Date: " + padded(rollwise::kLongestDate + 1) + "\n", {}},
  };
  expectEachRead(cases);
}

TEST(History, ReadsEachEntryFromItsCommitLineToTheNext) {
  const Case cases[] = {
      {"flatpak's own layout", kThreeBuilds,
       {{"ccc", "2021-03-06 05:06:07"}, {"bbb", "2021-03-05 05:06:07"}, {"aaa", "2021-03-04 05:06:07"}}},
      {"empty text", "", {}},
      {"no commit label", "Date: 2021-03-04 05:06:07 +0000\n", {}},
      {"lower-case label", "commit: aaa\nDate: 2021-03-04 05:06:07 +0000\n", {}},
      {"no newline at the end", "Commit: aaa\nDate: 2021-03-04 05:06:07 +0000",
       {{"aaa", "2021-03-04 05:06:07"}}},
      {"the capture keeps spaces and bytes after the label, byte for byte",
       "Commit:  a b \xff\xa0\nDate: 2021-03-04 05:06:07 +0000\n", {{" a b \xff\xa0", "2021-03-04 05:06:07"}}},
      {"a second label in a commit line belongs to the capture",
       "Commit: aaa Commit: bbb\nDate: 2021-03-04 05:06:07 +0000\n",
       {{"aaa Commit: bbb", "2021-03-04 05:06:07"}}},
      {"empty identifier", "Commit: \nDate: 2021-03-04 05:06:07 +0000\n", {{"", "2021-03-04 05:06:07"}}},
      {"an entry without a date is dropped",
       "Commit: aaa\nDate: 2021-03-04 05:06:07 +0000\nCommit: bbb\nCommit: ccc\nDate: 2021-03-05 05:06:07 +0000\n",
       {{"aaa", "2021-03-04 05:06:07"}, {"ccc", "2021-03-05 05:06:07"}}},
      {"date lines before the first commit belong to no entry",
       "Date: 1999-01-01 00:00:00 +0000\nCommit: aaa\nDate: 2021-03-04 05:06:07 +0000\n",
       {{"aaa", "2021-03-04 05:06:07"}}},
      {"an entry's date is its last date line",
       "Commit: aaa\nDate: 1999-01-01 00:00:00 +0000\n      Date: 2021-03-04 05:06:07 +0000\n",
       {{"aaa", "2021-03-04 05:06:07"}}},
      {"a last date line that is no date drops the entry",
       "Commit: aaa\nDate: 2021-03-04 05:06:07 +0000\nDate: yesterday\n", {}},
      {"a date ending in a carriage return is no date",
       "Commit: aaa\nDate: 2021-03-04 05:06:07 +0000\r\nCommit: bbb\nDate: 2021-03-05 05:06:07 +0000\n",
       {{"bbb", "2021-03-05 05:06:07"}}},
      {"two spaces after the date label make no date", "Commit: aaa\nDate:  2021-03-04 05:06:07 +0000\n", {}},
      {"spaces inside the date are accepted", "Commit: aaa\nDate: 2021-03-04   5:06:07   +0000\n",
       {{"aaa", "2021-03-04 05:06:07"}}},
      {"a later good date replaces an earlier one, the place stays",
       "Commit: aaa\nDate: 2021-03-04 05:06:07 +0000\nCommit: bbb\nDate: 2021-03-05 05:06:07 +0000\n"
       "Commit: aaa\nDate: 2021-03-09 05:06:07 +0000\n",
       {{"aaa", "2021-03-09 05:06:07"}, {"bbb", "2021-03-05 05:06:07"}}},
      {"a later bad date leaves the earlier one",
       "Commit: aaa\nDate: 2021-03-04 05:06:07 +0000\nCommit: aaa\nDate: yesterday\n",
       {{"aaa", "2021-03-04 05:06:07"}}},
  };
  expectEachRead(cases);
}

// A subject is free text from whoever publishes a build, and flatpak prints
// it raw, newlines and all. Only a label at the start of a line counts.
TEST(History, TakesNoLabelFromASubject) {
  const Case cases[] = {
      {"labels in the middle of a subject line",
       "    Commit: ccc\n   Subject: Fix the Date: 2030-01-01 00:00:00 +0000 parsing; see Commit: deadbeef\n"
       "      Date: 2021-03-06 05:06:07 +0000\n\n"
       "    Commit: bbb\n   Subject: Release Date: 2001-01-01 00:00:00 +0000\n"
       "      Date: 2021-03-05 05:06:07 +0000\n",
       {{"ccc", "2021-03-06 05:06:07"}, {"bbb", "2021-03-05 05:06:07"}}},
      {"a label inside a word", "xCommit: aaa\nCommit: bbb\nxDate: 1999-01-01 00:00:00 +0000\n"
                                "Date: 2021-03-04 05:06:07 +0000\n",
       {{"bbb", "2021-03-04 05:06:07"}}},
      {"a second subject line that reads as a padded date line comes before the real one",
       "    Commit: bbb\n   Subject: Build 2\n      Date: 1999-09-09 09:09:09 +0000\n"
       "      Date: 2021-03-05 05:06:07 +0000\n\n"
       "    Commit: aaa\n   Subject: Build 1\n      Date: 2021-03-04 05:06:07 +0000\n",
       {{"bbb", "2021-03-05 05:06:07"}, {"aaa", "2021-03-04 05:06:07"}}},
      {"a tab is no padding", "\tCommit: aaa\nCommit: bbb\n\tDate: 1999-01-01 00:00:00 +0000\n"
                              "Date: 2021-03-04 05:06:07 +0000\n",
       {{"bbb", "2021-03-04 05:06:07"}}},
      {"a tab-padded commit line between a commit and its only date",
       "Commit: aaa\n\tCommit: bbb\nDate: 2021-03-04 05:06:07 +0000\n", {{"aaa", "2021-03-04 05:06:07"}}},
      {"a tab-padded date line as a commit's only date", "Commit: aaa\n\tDate: 2021-03-04 05:06:07 +0000\n", {}},
  };
  expectEachRead(cases);
}

TEST(History, DropsIdentifiersHoldingControlBytes) {
  const std::string ids[] = {
      "a\x1b[31m"s, "a\rb"s, "a\tb"s, "a\x7f"s, "a\0b"s, "\x01"s,
      // C1 controls: raw, as a terminal in 8-bit mode obeys them (here the
      // one that opens a window title, and its end), and in UTF-8.
      "aaa\x9d" "2;PWNED-BY-HISTORY\x9c"s, "\x80"s, "a\x9f"s, "a\xc2\x80"s, "\xc2\x9b" "31m"s, "a\xc2\x9f"s,
  };
  for (const std::string& id : ids) {
    SCOPED_TRACE(testing::PrintToString(id));
    const VersionMap versions("Commit: " + id + "\nDate: 2021-03-04 05:06:07 +0000\n"
                              "Commit: good\nDate: 2021-03-05 05:06:07 +0000\n");
    EXPECT_EQ(listed(versions.entries()), (Listed{{"good", "2021-03-05 05:06:07"}}));
  }
}

// flatpak's commits, 64 hex digits in lower case, are kept as their bytes
// and every other commit as its text: each is listed exactly as the
// history wrote it, a repeat of either form found again, whatever the
// commits beside it.
TEST(History, ListsCommitsOfEveryFormExactlyAsWritten) {
  const std::string hex = "0123456789abcdef" "fedcba9876543210" "00ff00ff00ff00ff" "a1b2c3d4e5f60789";
  std::string oneUpper = hex;
  oneUpper[10] = 'A';
  std::string notHex = hex;
  notHex[63] = 'g';
  const std::string ids[] = {hex, "0123456789ABCDEF" + hex.substr(16), oneUpper, hex.substr(0, 63), hex + "0", notHex,
                             "", std::string(64, 'f'), std::string(64, '0'), "a"};
  std::string history;
  Listed expected;
  for (size_t i = 0; i < std::size(ids); ++i) {
    const std::string date = "2021-03-" + std::to_string(20 - i) + " 05:06:07";
    history += "Commit: " + ids[i] + "\nDate: " + date + " +0000\n";
    expected.emplace_back(ids[i], date);
  }
  // Each again, the first of each form with a later date, in a history that
  // lists them all once more.
  history += "Commit: " + hex + "\nDate: 2021-03-25 05:06:07 +0000\n";
  history += "Commit: " + ids[1] + "\nDate: 2021-03-24 05:06:07 +0000\n";
  expected[0].second = "2021-03-25 05:06:07";
  expected[1].second = "2021-03-24 05:06:07";
  const VersionMap versions(history);
  EXPECT_EQ(listed(versions.entries()), expected);
  for (const size_t size : {size_t{1}, size_t{7}, size_t{64}}) EXPECT_EQ(listed(readInPieces(history, size).entries()), expected) << size;

  const rollwise::SortedVersions list = sortByKeys(versions);
  ASSERT_EQ(list.size(), std::size(ids));
  EXPECT_EQ(list[0].Key, hex);
  EXPECT_EQ(list[1].Key, ids[1]);
  EXPECT_TRUE(list[0].Key == list[0].Key);
  EXPECT_FALSE(list[0].Key == list[2].Key);
  EXPECT_FALSE(list[0].Key == list[1].Key);
}

// A commit cut short, kept as text, takes flatpak's whole commit, kept as
// its bytes, and the other way round.
TEST(History, PutsAWholeCommitOfEitherFormInPlace) {
  const std::string hex(64, 'c');
  VersionMap versions("Commit: ccc\u2026\nDate: 2021-03-04 05:06:07 +0000\nCommit: " + hex +
                      "\nDate: 2021-03-03 05:06:07 +0000\n");
  versions.replaceCommit(0, hex);
  versions.replaceCommit(1, "whole-of-any-form");
  EXPECT_EQ(listed(versions.entries()), (Listed{{hex, "2021-03-04 05:06:07"}, {"whole-of-any-form", "2021-03-03 05:06:07"}}));
  EXPECT_THROW(versions.replaceCommit(2, hex), std::out_of_range);
}

TEST(History, FindsAControlByteAnywhereInALongIdentifier) {
  // Identifiers are read eight bytes at a time: every place in the words and
  // in the tail, and the bytes on either side of each bound.
  for (size_t at = 0; at < 21; ++at) {
    for (const int byte : {0x00, 0x01, 0x1f, 0x7f, 0x80, 0x9f, 0x20, 0x7e, 0xa0, 0xc2, 0xff}) {
      std::string id(21, 'a');
      id[at] = static_cast<char>(byte);
      SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << at);
      const bool control = byte < 0x20 || (byte >= 0x7f && byte <= 0x9f);
      EXPECT_EQ(VersionMap("Commit: " + id + "\nDate: 2021-03-04 05:06:07 +0000\n").size(), control ? 0u : 1u);
    }
  }
}

TEST(History, ListsNewestFirstByInstant) {
  const VersionMap versions(
      "Commit: noon-utc\nDate: 2021-03-04 12:00:00 +0000\n"
      // Printed later on the clock, but an hour earlier in time.
      "Commit: one-pm-east\nDate: 2021-03-04 13:00:00 +0200\n"
      "Commit: same-second-later\nDate: 2021-03-04 12:00:00.5 +0000\n"
      "Commit: oldest\nDate: 1999-12-31 23:59:59 +0000\n");
  EXPECT_EQ(listed(sortByKeys(versions)), (Listed{{"same-second-later", "2021-03-04 12:00:00"},
                                                  {"noon-utc", "2021-03-04 12:00:00"},
                                                  {"one-pm-east", "2021-03-04 13:00:00"},
                                                  {"oldest", "1999-12-31 23:59:59"}}));
}

TEST(History, KeepsTheHistorysOrderAmongCommitsOfOneInstant) {
  // Builds of one instant, then an older one and a newer one listed out of
  // place, so that the list really is sorted. Short runs are sorted by
  // insertion, which keeps ties in order by itself; longer ones are not.
  for (const int builds : {7, 20, 100}) {
    SCOPED_TRACE(testing::Message() << builds << " builds of one instant");
    std::string history;
    Listed expected = {{"newer", "2021-03-05 00:00:00"}};
    for (int build = builds; build >= 1; --build) {
      const std::string id = "build" + std::to_string(build);
      history += "Commit: " + id + "\nDate: 2021-03-04 05:06:07 +0000\n";
      expected.emplace_back(id, "2021-03-04 05:06:07");
    }
    history = "Commit: older\nDate: 2021-03-01 00:00:00 +0000\n" + history +
              "Commit: newer\nDate: 2021-03-05 00:00:00 +0000\n";
    expected.emplace_back("older", "2021-03-01 00:00:00");
    EXPECT_EQ(listed(sortByKeys(VersionMap(history))), expected);
  }
}

// flatpak lists its history newest first: that list is the map's own, and
// only one out of order is copied to be sorted, leaving the map as it was.
TEST(History, OrdersAListInOrderWithoutCopyingIt) {
  const std::string older = "Commit: a\nDate: 2021-03-04 05:06:07 +0000\n";
  const std::string newer = "Commit: b\nDate: 2021-03-05 05:06:07 +0000\n";
  const VersionMap inOrder(newer + older);
  EXPECT_FALSE(sortByKeys(inOrder).reordered());
  const VersionMap outOfOrder(older + newer);
  const rollwise::SortedVersions sorted = sortByKeys(outOfOrder);
  EXPECT_TRUE(sorted.reordered());
  EXPECT_EQ(listed(sorted), (Listed{{"b", "2021-03-05 05:06:07"}, {"a", "2021-03-04 05:06:07"}}));
  EXPECT_EQ(listed(outOfOrder.entries()), (Listed{{"a", "2021-03-04 05:06:07"}, {"b", "2021-03-05 05:06:07"}}));
}

TEST(History, OrdersNothingAndOneAlike) {
  EXPECT_TRUE(sortByKeys(VersionMap()).empty());
  EXPECT_EQ(sortByKeys(VersionMap("Commit: a\nDate: 2021-03-04 05:06:07 +0000\n"s)).size(), 1u);
}

TEST(History, KeepsItsTextWhenMoved) {
  VersionMap versions("Commit: a-commit-long-enough-to-live-on-the-heap\nDate: 2021-03-04 05:06:07 +0000\n"s);
  const VersionMap moved = std::move(versions);
  EXPECT_EQ(moved.entries().at(0).Key, "a-commit-long-enough-to-live-on-the-heap");
}

}  // namespace
