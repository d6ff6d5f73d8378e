// SPDX-License-Identifier: MIT
// get-versions given histories no flatpak should print: hundreds of
// megabytes, binary and NUL bytes, invalid UTF-8, lines far longer than
// 64 KiB. Each must end with the exact listing (or none), status 0, no
// report, and every line of the listing whole.
#include <gtest/gtest.h>

#include <string>

#include "faults/faults.h"
#include "support/harness.h"

namespace {

using namespace std::string_literals;
using harness::FakeFlatpak;
using harness::Outcome;

// Each call builds its own fake, so no answer carries over from one case to the next. The fake
// hands out the history as the output of its remote-info, and the outcome holds the status and
// both streams of rollwise for the caller to compare.
Outcome listWith(const std::string& history) {
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "stdout", history);
  return flatpak.run({"get-versions", "org.test.Hello"});
}

// One entry in the layout flatpak prints, closed by a blank line. The pieces are joined as
// std::string, so NUL bytes in a commit or date survive, provided the caller passes them with
// their length.
std::string entry(const std::string& commit, const std::string& date) {
  return "    Commit: " + commit + "\n   Subject: Build\n      Date: " + date + "\n\n";
}

// Subjects full of near-misses of the two labels, so that the scan stops
// at every few bytes and moves on.
std::string nearMisses(size_t length) {
  // The unit is 39 bytes, so a length of 10500 takes 270 copies (10530 bytes), and the resize cuts
  // the last one short, in the middle of a word.
  const std::string unit = "Commit:Date:xCommit Date commit: date: ";
  std::string text;
  while (text.size() < length) text += unit;
  text.resize(length);
  return text;
}

TEST(HostileHistory, ListsEveryCommitOfAHistoryOf200MiB) {
  const std::string history = faults::History(20000, nearMisses(10500));
  // The subjects alone reach the size: 20000 times 10500 is 210,000,000 bytes, against 209,715,200
  // for 200 MiB.
  ASSERT_GE(history.size(), 200u << 20);
  const Outcome outcome = listWith(history);
  EXPECT_EQ(outcome.status, 0) << outcome.error;
  // Compared as a bool because EXPECT_EQ would print both listings on a failure.
  EXPECT_TRUE(outcome.out == faults::Listing(20000)) << "the listing differs; its size is " << outcome.out.size();
  EXPECT_EQ(outcome.err, "");
}

struct Case {
  const char* name;
  std::string history;
  // The exact standard output expected, empty when no entry is to be listed.
  std::string listing;
};

TEST(HostileHistory, KeepsBinaryNulAndInvalidUtf8BytesAsTheyAre) {
  const std::string date = "2021-03-04 05:06:07 +0000";
  const std::string listed = "Date: 2021-03-04 05:06:07 Version: ";
  std::string random;
  for (unsigned i = 0, x = 12345; i < (1u << 20); ++i) {
    // Unsigned arithmetic wraps, so the fixed seed gives the same bytes on each run. The top byte
    // is taken because the low bits of such a generator repeat after short periods.
    x = x * 1103515245u + 12345u;
    random += static_cast<char>(x >> 24);
  }
  // Literals holding a NUL need the s suffix: without it "a\0b" would end after the "a". Some
  // literals are split after a hex escape, as in "\x9d" "2;", or the escape would swallow the
  // digit that follows. The invalid bytes expected back in a listing are all 0xa0 or above, since
  // 0x80 to 0x9f are control codes, which drop the entry.
  const Case cases[] = {
      // flatpak prints commits in hex: one holding a control byte can only
      // come from a crafted history, and never reaches the terminal.
      {"NUL inside an identifier", entry("a\0b"s, date), ""},
      {"an identifier of NUL bytes alone", entry("\0\0\0"s, date), ""},
      {"bytes that are no UTF-8 at all", entry("\xff\xfe\xfd", date), listed + "\xff\xfe\xfd\n"},
      {"a lone continuation byte", entry("a\xbfz", date), listed + "a\xbfz\n"},
      {"a sequence cut short", entry("\xe2\xa2", date), listed + "\xe2\xa2\n"},
      {"an overlong encoding", entry("\xc0\xaf", date), listed + "\xc0\xaf\n"},
      {"a surrogate", entry("\xed\xa0\xa0", date), listed + "\xed\xa0\xa0\n"},
      {"control bytes", entry("\x01\x1b[2J\x7f", date), ""},
      {"an 8-bit control that sets a window title", entry("aaa\x9d" "2;PWNED-BY-HISTORY\x9c", date), ""},
      {"a control of U+0080 to U+009F in UTF-8", entry("aaa\xc2\x9b" "2J", date), ""},
      {"invalid bytes on the line before the label", "\xff\xfe\0\n    Commit: abc\n      Date: "s + date + "\n",
       listed + "abc\n"},
      {"invalid bytes before the label on its line", "\xff\xfe\0    Commit: abc\n      Date: "s + date + "\n", ""},
      {"a NUL byte inside the date drops the entry", entry("abc", "2021-03-04\0 05:06:07 +0000"s), ""},
      {"invalid UTF-8 inside the date drops the entry", entry("abc", "2021-03-04 05:06:07 +0000\xff"), ""},
      {"a megabyte of random bytes", random, ""},
      {"a megabyte of NUL bytes", std::string(1u << 20, '\0'), ""},
      {"random bytes between good entries",
       entry("newer", "2021-03-05 05:06:07 +0000") + random + "\n" + entry("older", date),
       "Date: 2021-03-05 05:06:07 Version: newer\n" + listed + "older\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = listWith(c.history);
    // A dropped entry is no error: the status stays 0 even where the listing is empty.
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    EXPECT_EQ(outcome.out, c.listing);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(HostileHistory, ReadsLinesFarLongerThan64KiB) {
  const std::string date = "2021-03-04 05:06:07 +0000";
  const std::string listed = "Date: 2021-03-04 05:06:07 Version: ";
  // No commit or date is that long: such a line names no build, and is
  // passed over as other lines are.
  const std::string id100k(100 << 10, 'a');
  const std::string id8m(8 << 20, 'b');
  const Case cases[] = {
      {"an identifier of 100 KiB", entry(id100k, date) + entry("abc", date), listed + "abc\n"},
      {"an identifier of 8 MiB", entry(id8m, date) + entry("abc", date), listed + "abc\n"},
      {"a subject line of 16 MiB between two entries",
       entry("newer", "2021-03-05 05:06:07 +0000") + "   Subject: " + std::string(16 << 20, 's') + "\n" +
           entry("older", date),
       "Date: 2021-03-05 05:06:07 Version: newer\n" + listed + "older\n"},
      {"a mebibyte of spaces inside the date",
       entry("abc", "2021-03-04" + std::string(1 << 20, ' ') + "05:06:07 +0000"), ""},
      {"the labels after a mebibyte of padding",
       std::string(1 << 20, ' ') + "Commit: abc\n" + std::string(1 << 20, ' ') + "Date: " + date + "\n",
       listed + "abc\n"},
      {"a single line of 64 MiB without a label or a newline", std::string(64 << 20, 'z'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = listWith(c.history);
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    EXPECT_TRUE(outcome.out == c.listing) << "the listing differs; its size is " << outcome.out.size();
    EXPECT_EQ(outcome.err, "");
  }
}

}  // namespace
