// SPDX-License-Identifier: MIT
// The commit-date grammar, its bounds, and printing in the date's own offset.
#include "dates/commit_date.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

using dates::CommitDate;
using dates::FormatDateTime;
using dates::ParseCommitDate;

struct Accepted {
  const char* text;
  int64_t unixSeconds;
  int32_t nanoseconds;
  int32_t offsetSeconds;
  const char* printed;
};

TEST(CommitDate, ReadsEveryFormTheGrammarAllows) {
  const Accepted cases[] = {
      {"2021-03-04 05:06:07 +0000", 1614834367, 0, 0, "2021-03-04 05:06:07"},
      {"2021-03-04 5:06:07 +0000", 1614834367, 0, 0, "2021-03-04 05:06:07"},
      {"2021-03-04   05:06:07    +0000", 1614834367, 0, 0, "2021-03-04 05:06:07"},
      {"2021-03-04 05:06:07 +0130", 1614834367 - 5400, 0, 5400, "2021-03-04 05:06:07"},
      {"2021-03-04 05:06:07 -0800", 1614834367 + 28800, 0, -28800, "2021-03-04 05:06:07"},
      {"2021-03-04 05:06:07.5 +0000", 1614834367, 500000000, 0, "2021-03-04 05:06:07"},
      {"2021-03-04 05:06:07,123456789 +0000", 1614834367, 123456789, 0, "2021-03-04 05:06:07"},
      {"2021-03-04 05:06:07.1234567891234 +0000", 1614834367, 123456789, 0, "2021-03-04 05:06:07"},
      {"2020-02-29 23:59:59 +0000", 1583020799, 0, 0, "2020-02-29 23:59:59"},
      {"2000-02-29 00:00:00 +0000", 951782400, 0, 0, "2000-02-29 00:00:00"},
      {"0000-02-29 00:00:00 +0000", -62162121600, 0, 0, "0000-02-29 00:00:00"},
      {"9999-12-31 23:59:59 -2460", 253402300799 + 90000, 0, -90000, "9999-12-31 23:59:59"},
      {"1970-01-01 00:00:00 +2400", -86400, 0, 86400, "1970-01-01 00:00:00"},
      {"1969-12-31 23:59:59 +0000", -1, 0, 0, "1969-12-31 23:59:59"},
      // As long as flatpak's own layout and read by the whole grammar.
      {"2021-03-04  5:06:07 +0000", 1614834367, 0, 0, "2021-03-04 05:06:07"},
      {"2021-03-04 5:06:07  +0000", 1614834367, 0, 0, "2021-03-04 05:06:07"},
      {"2021-03-04 05:06:07 -0000", 1614834367, 0, 0, "2021-03-04 05:06:07"},
      {"2021-03-04 05:06:07 +0001", 1614834367 - 60, 0, 60, "2021-03-04 05:06:07"},
      {"2021-03-04 5:06:07.5 +0000", 1614834367, 500000000, 0, "2021-03-04 05:06:07"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<CommitDate> date = ParseCommitDate(c.text);
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(date->unixSeconds, c.unixSeconds);
    EXPECT_EQ(date->nanoseconds, c.nanoseconds);
    EXPECT_EQ(date->offsetSeconds, c.offsetSeconds);
    EXPECT_EQ(FormatDateTime(*date), c.printed);
  }
}

TEST(CommitDate, RefusesEverythingElse) {
  const char* cases[] = {
      "",
      "2021-03-04 05:06:07 +0000\r",    // carriage return after the offset
      "2021-03-04 05:06:07 +0000 ",     // trailing space
      " 2021-03-04 05:06:07 +0000",     // leading space
      "2021-03-04 05:06:07 +0000 UTC",  // text after the offset
      "2021-03-04 05:06:07 UTC",        // a zone name
      "2021-03-04 05:06:07 +00:00",     // colon in the offset
      "2021-03-04 05:06:07 +00",        // two-digit offset
      "2021-03-04 05:06:07 +2500",      // offset hours beyond 24
      "2021-03-04 05:06:07 +0061",      // offset minutes beyond 60
      "2021-03-04 05:06:07 0000",       // no sign
      "2021-03-04\t05:06:07 +0000",     // a tab does not separate
      "2021-03-04 05:06:07\t+0000",
      "2021-03-0405:06:07 +0000",       // no space at all
      "2021-03-04 05:06:07+0000",
      "21-03-04 05:06:07 +0000",        // two-digit year
      "02021-03-04 05:06:07 +0000",     // five-digit year
      "2021-3-04 05:06:07 +0000",       // one-digit month
      "2021-03-4 05:06:07 +0000",       // one-digit day
      "2021-00-04 05:06:07 +0000",
      "2021-13-04 05:06:07 +0000",
      "2021-03-00 05:06:07 +0000",
      "2021-04-31 05:06:07 +0000",      // April has 30 days
      "2021-02-29 05:06:07 +0000",      // not a leap year
      "1900-02-29 05:06:07 +0000",      // century, not a leap year
      "2021-03-04 24:06:07 +0000",
      "2021-03-04 005:06:07 +0000",     // three-digit hour
      "2021-03-04 05:60:07 +0000",
      "2021-03-04 05:6:07 +0000",       // one-digit minutes
      "2021-03-04 05:06:60 +0000",
      "2021-03-04 05:06:7 +0000",
      "2021-03-04 05:06:07. +0000",     // fraction without digits
      "2021-03-04 05:06:07.x +0000",
      "2021/03/04 05:06:07 +0000",
      "2021-03-04T05:06:07 +0000",
  };
  for (const char* text : cases) EXPECT_FALSE(ParseCommitDate(text).has_value()) << '"' << text << '"';
}

TEST(CommitDate, ReadsFlatpaksOwnShapeAsItsWiderForms) {
  // flatpak writes "YYYY-MM-DD HH:MM:SS +HHMM"; the same date with more
  // spaces between its parts must read the same, or fail the same.
  const char* fields[][6] = {
      {"2021", "03", "04", "05", "06", "07"}, {"2020", "02", "29", "23", "59", "59"},
      {"2021", "02", "29", "00", "00", "00"}, {"1900", "02", "29", "12", "00", "00"},
      {"0000", "01", "01", "00", "00", "00"}, {"9999", "12", "31", "23", "59", "59"},
      {"2021", "00", "10", "10", "10", "10"}, {"2021", "13", "10", "10", "10", "10"},
      {"2021", "04", "31", "10", "10", "10"}, {"2021", "04", "00", "10", "10", "10"},
      {"2021", "04", "30", "24", "10", "10"}, {"2021", "04", "30", "10", "60", "10"},
      {"2021", "04", "30", "10", "10", "60"}, {"2021", "04", "3a", "10", "10", "10"},
      {"20/1", "04", "30", "10", "10", "10"}, {"2021", "04", "30", "1:", "10", "10"},
  };
  const char* offsets[] = {"+0000", "-0000", "+0130", "-0800", "+2400", "-2460",
                           "+2500", "+0061", "+00a0", "*0000", "+9999"};
  for (const auto& f : fields) {
    for (const char* offset : offsets) {
      const std::string usual = std::string(f[0]) + "-" + f[1] + "-" + f[2] + " " + f[3] + ":" + f[4] +
                                ":" + f[5] + " " + offset;
      const std::string general = std::string(f[0]) + "-" + f[1] + "-" + f[2] + "  " + f[3] + ":" +
                                  f[4] + ":" + f[5] + " " + offset;
      SCOPED_TRACE(usual);
      const std::optional<CommitDate> a = ParseCommitDate(usual);
      const std::optional<CommitDate> b = ParseCommitDate(general);
      ASSERT_EQ(a.has_value(), b.has_value());
      if (!a) continue;
      EXPECT_EQ(a->unixSeconds, b->unixSeconds);
      EXPECT_EQ(a->nanoseconds, b->nanoseconds);
      EXPECT_EQ(a->offsetSeconds, b->offsetSeconds);
    }
  }
}

TEST(CommitDate, PrintsAnyDateAsPrintfWouldFromTheCalendar) {
  // Both forms of FormatDateTime, against the C library's calendar, from
  // before year 0 to after year 9999 and in offsets either side of UTC.
  for (int64_t local = -62'200'000'000; local < 253'500'000'000; local += 7'777'777) {
    for (int32_t offset : {0, 5400, -28800}) {
      CommitDate date;
      date.unixSeconds = local - offset;
      date.offsetSeconds = offset;
      const std::time_t seconds = static_cast<std::time_t>(local);
      std::tm civil{};
      ASSERT_NE(gmtime_r(&seconds, &civil), nullptr);
      char expected[64];
      std::snprintf(expected, sizeof expected, "%04lld-%02d-%02d %02d:%02d:%02d",
                    static_cast<long long>(civil.tm_year) + 1900, civil.tm_mon + 1, civil.tm_mday,
                    civil.tm_hour, civil.tm_min, civil.tm_sec);
      dates::DateTimeBuffer buffer;
      EXPECT_EQ(FormatDateTime(date, buffer), expected);
      EXPECT_EQ(FormatDateTime(date), expected);
    }
  }
}

TEST(CommitDate, ComparesInstantsWhateverTheirOffsets) {
  // The same wall-clock time is later in a zone further west.
  const CommitDate east = *ParseCommitDate("2021-03-04 05:00:00 +0100");
  const CommitDate west = *ParseCommitDate("2021-03-04 05:00:00 -0100");
  EXPECT_TRUE(dates::IsLater(west, east));
  EXPECT_FALSE(dates::IsLater(east, west));

  // Equal instants written in two offsets: neither is later.
  const CommitDate utc = *ParseCommitDate("2021-03-04 04:00:00 +0000");
  EXPECT_FALSE(dates::IsLater(utc, east));
  EXPECT_FALSE(dates::IsLater(east, utc));

  // Within one second, the fraction decides, to the nanosecond.
  const CommitDate early = *ParseCommitDate("2021-03-04 05:06:07.000000001 +0000");
  const CommitDate late = *ParseCommitDate("2021-03-04 05:06:07.000000002 +0000");
  EXPECT_TRUE(dates::IsLater(late, early));
}

}  // namespace
