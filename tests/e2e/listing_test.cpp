// SPDX-License-Identifier: MIT
// get-versions on the built program with a fake flatpak: the query's exact
// command line and wiring, the listing, and each way the query can fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "support/calls.h"
#include "support/harness.h"

namespace {

using harness::FakeFlatpak;
using harness::Outcome;

constexpr const char* kHistory =
    "        ID: org.test.Hello\n"
    "       Ref: app/org.test.Hello/x86_64/stable\n"
    "\n"
    "    Commit: 3333\n"
    "    Parent: 2222\n"
    "   Subject: Build 3\n"
    "      Date: 2021-03-06 5:06:07 +0000\n"
    "\n"
    "History:\n"
    "\n"
    "    Commit: 2222\n"
    "   Subject: Build 2\n"
    "      Date: 2021-03-05 23:00:00 -0200\n"
    "\n"
    "    Commit: 1111\n"
    "   Subject: Build 1\n"
    "      Date: 2021-03-05 23:30:00 +0100\n";

constexpr const char* kListing =
    "Date: 2021-03-06 05:06:07 Version: 3333\n"
    "Date: 2021-03-05 23:00:00 Version: 2222\n"
    "Date: 2021-03-05 23:30:00 Version: 1111\n";

// The fatal report's date and time prefix, then the message.
testing::Matcher<std::string> fatalReport(const std::string& message) {
  return testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} " + message + "\n");
}

TEST(Listing, PrintsEveryCommitNewestFirstInItsOwnOffset) {
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "stdout", kHistory);
  flatpak.set("remote-info", "stderr", "flatpak's own noise\n");
  const Outcome outcome = flatpak.run({"get-versions", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kListing);
  EXPECT_EQ(outcome.err, "");

  // The history, and beside it the installed refs, which tell whether the
  // word names one of them.
  EXPECT_THAT(flatpak, calls::Made(calls::ListBesideHistory("org.test.Hello")));
  const FakeFlatpak::Call history = calls::Find(flatpak, "the history");
  EXPECT_EQ(history.in, "null");
  EXPECT_EQ(history.out, "pipe");
  EXPECT_EQ(history.err, "null");
}

TEST(Listing, ReadsTheHistoryInTheCLocaleWhateverTheUsersLocale) {
  // The fake translates its labels unless LC_ALL=C, as flatpak does under
  // a German locale; the harness runs rollwise with LC_ALL=de_DE.UTF-8.
  for (const harness::Env& env : {harness::Env{}, harness::Env{"LANG=de_DE.UTF-8", "LANGUAGE=de"}}) {
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "stdout", kHistory);
    EXPECT_EQ(flatpak.run({"get-versions", "org.test.Hello"}, env).out, kListing);
    EXPECT_EQ(calls::Find(flatpak, "the history").lcAll, "C");
  }
}

TEST(Listing, TakesLabelsOnlyFromTheStartOfALine) {
  // Subjects are free text, printed raw: labels inside them, and a second
  // subject line that reads like a padded date line, are no entries.
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "stdout",
              "    Commit: 3333\n"
              "   Subject: Fix the Date: 2030-01-01 00:00:00 +0000 parsing; see Commit: deadbeef\n"
              "      Date: 2021-03-06 05:06:07 +0000\n\n"
              "    Commit: 2222\n"
              "   Subject: Two lines\n"
              "      Date: 1999-09-09 09:09:09 +0000\n"
              "      Date: 2021-03-05 05:06:07 +0000\n\n"
              "    Commit: \x1b]0;owned\x07\n"
              "      Date: 2021-03-04 05:06:07 +0000\n\n"
              "    Commit: 1111\n"
              "   Subject: Release Date: 2001-01-01 00:00:00 +0000\n"
              "      Date: 2021-03-03 05:06:07 +0000\n");
  const Outcome outcome = flatpak.run({"get-versions", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out,
            "Date: 2021-03-06 05:06:07 Version: 3333\n"
            "Date: 2021-03-05 05:06:07 Version: 2222\n"
            "Date: 2021-03-03 05:06:07 Version: 1111\n");
  // The choice of the previous build reads the history the same way.
  EXPECT_THAT(flatpak.run({"org.test.Hello"}).out, testing::StartsWith("Downgrading  org.test.Hello to  2222\n"));
}

TEST(Listing, PrintsNothingForAHistoryWithoutCommits) {
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "stdout", "        ID: org.test.Hello\n");
  const Outcome outcome = flatpak.run({"get-versions", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

struct FailureCase {
  const char* what;
  const char* contents;
  std::string report;
};

TEST(Listing, ReportsAFailedQueryWithTheRunnersTextAlone) {
  const FailureCase cases[] = {
      {"exit", "1", "exit status 1"},
      {"exit", "42", "exit status 42"},
      {"signal", "KILL", "signal: killed"},
      {"signal", "TERM", "signal: terminated"},
      {"signal", "SEGV", "signal: segmentation fault \\(core dumped\\)"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.report);
    FakeFlatpak flatpak;
    // Even with a history printed before the failure, nothing is listed.
    flatpak.set("remote-info", "stdout", kHistory);
    flatpak.set("remote-info", "stderr", "error: Remote \"flathub\" not found\n");
    flatpak.set("remote-info", c.what, c.contents);
    const Outcome outcome = flatpak.run({"get-versions", "org.test.Hello"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, fatalReport(c.report));
  }
}

TEST(Listing, ReportsAFlatpakThatCannotBeRun) {
  harness::TempDir empty;
  FakeFlatpak flatpak;
  struct Case {
    harness::Env env;
    std::string report;
  };
  harness::WriteFile(empty / "garbage/flatpak", "\x7f" "ELF but not really\n", true);
  harness::WriteFile(empty / "flatpak", "#!/bin/sh\necho must not run\n", true);
  const Case cases[] = {
      {{"PATH=" + (empty / "nothing-here")}, "exec: \"flatpak\": executable file not found in \\$PATH"},
      {{"PATH=/nonexistent:."}, "exec: \"flatpak\": cannot run executable found relative to current directory"},
      {{"PATH=" + (empty / "garbage")}, "fork/exec " + (empty / "garbage/flatpak") + ": Exec format error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    harness::Env env = c.env;
    // "." is the folder holding a flatpak script: it must not be run.
    const Outcome outcome = harness::RunInFiles(
        {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" get-versions org.test.Hello", empty.path(),
         harness::RollwiseBinary()},
        env);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, fatalReport(c.report));
  }
}

}  // namespace

namespace {

// The fatal report's prefix read back as seconds since the epoch, taking
// the printed date and time as UTC.
long long stampAsUtcSeconds(const std::string& report) {
  std::tm printed{};
  if (::strptime(report.c_str(), "%Y/%m/%d %H:%M:%S ", &printed) == nullptr) return -1;
  return static_cast<long long>(::timegm(&printed));
}

TEST(Listing, StampsTheReportWithTheLocalDateAndTime) {
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "exit", "1");
  // POSIX TZ strings: UTC, and a zone fourteen hours east of it.
  for (const auto& [tz, offset] : {std::pair<std::string, long long>{"UTC0", 0}, {"XYZ-14", 14 * 3600}}) {
    SCOPED_TRACE(tz);
    const long long before = static_cast<long long>(std::time(nullptr));
    const Outcome outcome = flatpak.run({"get-versions", "org.test.Hello"}, {"TZ=" + tz});
    const long long after = static_cast<long long>(std::time(nullptr));
    const long long stamp = stampAsUtcSeconds(outcome.err) - offset;
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
  }
}

}  // namespace

namespace {

using harness::kCutHistory;

TEST(Listing, AsksOnceForTheNewestCommitWhenTheHeaderCutItShort) {
  struct Case {
    const char* name;
    std::string answer;  // remote-info --show-commit; "FAIL" fails it
    std::string newest;  // the listing's first line; empty when it is left out
  };
  const Case cases[] = {
      {"answered whole", "333333334444\n", "Date: 2021-03-06 05:06:07 Version: 333333334444\n"},
      {"not answered", "FAIL", ""},
      {"answered with another commit", "999999994444\n", ""},
      {"answered cut short again", "33333333?\n", ""},
      {"answered with more than a commit", "33333333 4444\n", ""},
      {"answered with the shown part alone", "33333333\n", ""},
      // What a terminal would obey, after the shown part: never printed,
      // never installed.
      {"answered with controls", "33333333\x1b]0;PWNED\x07\x1b[2J\n", ""},
      {"answered with a raw C1 control", "33333333\x9b" "2J\n", ""},
      {"answered with a C1 control in UTF-8", "33333333\xc2\x9b" "2J\n", ""},
      {"answered in characters no commit is written in", "33333333ABCD\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "script",
                std::string("case \" $* \" in *\" --show-commit \"*) ") +
                    (c.answer == "FAIL" ? "exit 1" : "printf '" + c.answer + "'") + " ;; *) printf '%s' \"$history\" ;; esac\n");
    const harness::Env history = {std::string("history=") + kCutHistory};
    const Outcome listed = flatpak.run({"get-versions", "org.test.Hello"}, history);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, c.newest + "Date: 2021-03-05 05:06:07 Version: 2222\nDate: 2021-03-04 05:06:07 Version: 1111\n");
    EXPECT_THAT(flatpak, calls::Made(calls::ListBesideHistory("org.test.Hello") + calls::NewestCommit("org.test.Hello")));
    EXPECT_EQ(calls::Find(flatpak, "the newest commit").lcAll, "C");
    // The cut commit still counts as the newest build.
    EXPECT_THAT(flatpak.run({"org.test.Hello"}, history).out, testing::StartsWith("Downgrading  org.test.Hello to  2222\n"));
    // Completion never asks, and never offers the cut commit.
    EXPECT_EQ(flatpak.run({"__complete", "org.test.Hello", "-v", ""}, history).out,
              "2222\t2021-03-05 05:06:07\n1111\t2021-03-04 05:06:07\n:end\n");
  }
  // Cut with the ellipsis itself, as in a locale that can show it.
  FakeFlatpak flatpak;
  std::string ellipsis = kCutHistory;
  ellipsis.replace(ellipsis.find('?'), 1, "\u2026");
  flatpak.set("remote-info", "stdout", ellipsis);
  flatpak.set("remote-info", "exit", "0");
  const Outcome listed = flatpak.run({"get-versions", "org.test.Hello"});
  EXPECT_EQ(listed.out, "Date: 2021-03-05 05:06:07 Version: 2222\nDate: 2021-03-04 05:06:07 Version: 1111\n");
  EXPECT_THAT(flatpak.run({"org.test.Hello"}).out, testing::StartsWith("Downgrading  org.test.Hello to  2222\n"));
}

}  // namespace
