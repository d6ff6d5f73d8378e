// SPDX-License-Identifier: MIT
// What the user typed, or a script passed, holding control characters:
// every text that repeats it (the command line's errors, the refusals, the
// announcement, the reports) shows it escaped, and ordinary words as they
// are.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "faults/faults.h"
#include "support/harness.h"

namespace {

using harness::FakeFlatpak;
using harness::Outcome;

// Whether a terminal could obey a byte of the text: a control but the
// newline, DEL, or a byte of 0x80 to 0x9f.
bool holdsControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\n') || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f);
  });
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string installed;  // what `info --show-commit` answers
  std::string shown;      // a piece of standard output or error
  bool unlisted = false;  // the installed list fails: a word it cannot name goes on
};

TEST(TypedControls, AreShownEscapedWhereverTheTypedWordIsRepeated) {
  const std::string esc = "a\x1b]0;PWNED\x07";
  const std::string escaped = "\"a\\x1b]0;PWNED\\a\"";
  const Case cases[] = {
      {"unknown flag", {"--" + esc}, "", "Error: unknown flag: \"--a\\x1b]0;PWNED\\a\"\n"},
      {"unknown letter", {"-i\x1b[2J"}, "", "Error: unknown shorthand flag: '\\x1b' in \"-\\x1b[2J\"\n"},
      {"bad flag syntax", {"---" + esc}, "", "Error: bad flag syntax: \"---a\\x1b]0;PWNED\\a\"\n"},
      {"switch value", {"--ignore-upgrage=" + esc, "app"}, "",
       "Error: invalid argument " + escaped + " for \"-i, --ignore-upgrage\" flag: parsing " + escaped +
           ": invalid syntax\n"},
      {"refused as an option", {"--", "-" + esc}, "", "Error: \"-a\\x1b]0;PWNED\\a\" is not an application identifier"},
      {"refused as no ref", {"get-versions", esc + "/x/y/z"}, "", "Error: \"a\\x1b]0;PWNED\\a/x/y/z\" names no application"},
      {"announcement of the commit", {"-v", esc, "org.test.Hello"}, esc,
       "Downgrading  org.test.Hello to  " + escaped + "\n"},
      {"announcement of the identifier", {"-v", "oldest", esc}, "oldest", "Downgrading  " + escaped + " to  oldest\n",
       true},
      {"no earlier build", {esc}, "", "Error: the history of " + escaped + " holds no earlier build to roll back to\n",
       true},
      {"not installed", {esc}, "", "Error: " + escaped + " is not installed"},
      {"left at another commit", {"-v", esc, "org.test.Hello"}, "newest",
       "Error: flatpak left org.test.Hello in the per-user installation at commit newest instead of " + escaped + ".\n"},
      {"mask in an unknown installation", {"-i", "-v", "oldest", esc}, "oldest",
       "Error: " + escaped + " is now at commit oldest, but it was not masked", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "stdout", "    Commit: newest\n      Date: 2021-03-06 05:06:07 +0000\n");
    flatpak.set("list", "stdout", "org.test.Hello/x86_64/stable\tuser\tuser,current\n");
    if (c.unlisted) flatpak.set("list", "exit", "1");
    flatpak.set("update", "script", "");
    if (!c.installed.empty()) flatpak.set("info", "stdout", c.installed + "\n");
    const Outcome outcome = flatpak.run(c.args);
    EXPECT_THAT(outcome.out + outcome.err, testing::HasSubstr(c.shown));
    EXPECT_FALSE(holdsControl(outcome.out)) << outcome.out;
    EXPECT_FALSE(holdsControl(outcome.err)) << outcome.err;
  }
}

// Ordinary words keep the announcement's exact layout.
TEST(TypedControls, LeaveOrdinaryWordsAsTheyAre) {
  FakeFlatpak flatpak;
  flatpak.set("list", "stdout", "org.test.Hello/x86_64/stable\tuser\tuser,current\n");
  flatpak.set("update", "script", "");
  flatpak.set("info", "stdout", "c4f\u00e9\n");
  const Outcome outcome = flatpak.run({"-v", "c4f\u00e9", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.out, testing::StartsWith("Downgrading  org.test.Hello to  c4f\u00e9\n"));
}

}  // namespace
