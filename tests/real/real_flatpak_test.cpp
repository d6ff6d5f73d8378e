// SPDX-License-Identifier: MIT
// rollwise against the real flatpak, on a throwaway installation whose
// remote "flathub" is a local repository with three builds of org.test.Hello
// (dated 01:01:01, 02:02:02 and 03:03:03 on 2021-01-01 UTC, newest
// installed). The downgrade runs on a pseudo-terminal, because flatpak only
// asks for, and reads, its confirmation on a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

using harness::Outcome;
using testing::HasSubstr;
using testing::Not;

// gtest builds a new fixture for each test, so every test starts from its own sandbox and may
// downgrade or mask without undoing it. The three strings name the builds by age, for use in
// expected output and as arguments to -v.
struct RealFlatpak : testing::Test {
  harness::Sandbox sandbox;
  std::string newest, middle, oldest;

  void SetUp() override {
    // An empty string means the sandbox was made; anything else is the reason it could not be, and
    // the test is skipped rather than failed. GTEST_SKIP returns from SetUp, and gtest then leaves
    // the test body out.
    if (const std::string why = sandbox.make(3); !why.empty()) GTEST_SKIP() << why;
    // Fatal, so that the indexing below never reaches past the end of a shorter list.
    ASSERT_EQ(sandbox.commits().size(), 3u);
    newest = sandbox.commits()[0];
    middle = sandbox.commits()[1];
    oldest = sandbox.commits()[2];
    // Tests that expect nothing to change compare with newest at the end, which proves something
    // only if the app started there.
    ASSERT_EQ(sandbox.installedCommit(), newest);
  }

  // The whole expected listing, newest first. The times run against the order: the newest build is
  // the one dated 03:03:03.
  std::string listing() const {
    return "Date: 2021-01-01 03:03:03 Version: " + newest + "\n" +
           "Date: 2021-01-01 02:02:02 Version: " + middle + "\n" +
           "Date: 2021-01-01 01:01:01 Version: " + oldest + "\n";
  }
};

TEST_F(RealFlatpak, ListsEveryBuildNewestFirst) {
  const Outcome outcome = sandbox.run({"rollwise", "get-versions", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, listing());
  EXPECT_EQ(outcome.err, "");
}

TEST_F(RealFlatpak, ListsTheSameUnderATranslatedLocale) {
  const harness::Env german = {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"};
  // flatpak is asked directly first. If it printed English labels here, the comparison below would
  // pass without having tried a translated one.
  const Outcome plain = sandbox.run({"flatpak", "remote-info", "--log", "flathub", "org.test.Hello"}, german);
  if (plain.out.find("Datum:") == std::string::npos)
    GTEST_SKIP() << "flatpak prints no German labels here (no de_DE.UTF-8 locale?)";
  EXPECT_EQ(sandbox.run({"rollwise", "get-versions", "org.test.Hello"}, german).out, listing());
}

TEST_F(RealFlatpak, ReportsAnUnknownApplication) {
  const Outcome outcome = sandbox.run({"rollwise", "get-versions", "org.test.Missing"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  // MatchesRegex must match the entire text, so this allows one stamped line and nothing before or
  // after it.
  EXPECT_THAT(outcome.err, testing::MatchesRegex("[0-9/]+ [0-9:]+ exit status 1\n"));
}

TEST_F(RealFlatpak, DowngradesToTheSecondNewestBuildWhenTheUserAgrees) {
  const Outcome outcome = sandbox.runOnTerminal({"y"}, {"rollwise", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  // The terminal turns each newline into a carriage return and newline, hence \r\n here and plain
  // \n in the tests that use run().
  EXPECT_THAT(outcome.out, HasSubstr("Downgrading  org.test.Hello to  " + middle + "\r\n"));
  EXPECT_THAT(outcome.out, HasSubstr("[Y/n]: y"));
  EXPECT_THAT(outcome.out, HasSubstr("Text was: \r\nDowngrade successful!\r\n"));
  EXPECT_EQ(sandbox.installedCommit(), middle);
  EXPECT_TRUE(sandbox.masks().empty());

  // Unmasked, the next plain update brings the newest build back.
  EXPECT_EQ(sandbox.run({"flatpak", "update", "-y", "--noninteractive"}).status, 0);
  EXPECT_EQ(sandbox.installedCommit(), newest);
}

TEST_F(RealFlatpak, InstallsAGivenBuildAndKeepsItThereWhenAsked) {
  // With -v the oldest build is taken directly, passing over the middle one that a run without -v
  // would choose.
  const Outcome outcome = sandbox.runOnTerminal({"y"}, {"rollwise", "-v", oldest, "-i", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_THAT(outcome.out, HasSubstr("Text was: \r\nMarked  org.test.Hello  as ignored for upgrade.\r\n"
                                     "Downgrade successful!\r\n"));
  EXPECT_EQ(sandbox.installedCommit(), oldest);
  EXPECT_EQ(sandbox.masks(), std::vector<std::string>{"org.test.Hello"});

  // A later plain update leaves the masked app where it is.
  const Outcome update = sandbox.run({"flatpak", "update", "-y", "--noninteractive"});
  // Checked before the commit, because an update that failed would also leave the app where it
  // was.
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(sandbox.installedCommit(), oldest);
}

TEST_F(RealFlatpak, ChangesNothingWhenTheUserDeclines) {
  const Outcome outcome = sandbox.runOnTerminal({"n"}, {"rollwise", "-i", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 1);
  // The answer ended its line: the report follows it, with no blank line
  // (flatpak shows its cursor again as it ends, which moves nothing).
  EXPECT_THAT(outcome.out, testing::ContainsRegex("\\]: n\r\n(\x1b\\[\\?25h)?[0-9/]+ [0-9:]+ Error: \r\nPlease try "
                                                  "running with root privileges.\r\n$"));
  EXPECT_THAT(outcome.out, Not(HasSubstr("successful")));
  EXPECT_EQ(sandbox.installedCommit(), newest);
  EXPECT_TRUE(sandbox.masks().empty());
}

// Ctrl-C at flatpak's prompt leaves the cursor after the echoed "^C": the
// report starts on a line of its own, and nothing changed.
TEST_F(RealFlatpak, StartsTheReportOnItsOwnLineAfterCtrlCAtThePrompt) {
  const Outcome outcome = sandbox.runOnTerminal({"\x03"}, {"rollwise", "-v", oldest, "org.test.Hello"});
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  // flatpak shows its cursor again as it ends, which moves nothing.
  EXPECT_THAT(outcome.out, testing::ContainsRegex("\\^C(\x1b\\[\\?25h)?\r\n[0-9/]+ [0-9:]+ Error: \r\nPlease try "
                                                  "running with root privileges.\r\n$"));
  EXPECT_EQ(sandbox.installedCommit(), newest);
}

TEST_F(RealFlatpak, SucceedsWhenAskedForTheBuildAlreadyInstalled) {
  const Outcome outcome = sandbox.runOnTerminal({"y"}, {"rollwise", "-v", newest, "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_THAT(outcome.out, HasSubstr("Nothing to do."));
  EXPECT_EQ(sandbox.installedCommit(), newest);
}

TEST_F(RealFlatpak, SaysSoWhenAMaskKeptTheBuildInPlace) {
  // The message names the installation, and the advice carries "--user " only for the per-user
  // one, so both follow the sandbox's default.
  const bool perUser = sandbox.defaultInstallation() == harness::Installation::User;
  // Fatal, because without this mask the downgrade would go through and every check below would
  // fail for the wrong reason.
  ASSERT_EQ(sandbox.flatpak({"mask", harness::Option(sandbox.defaultInstallation()), "org.test.Hello"}).status, 0);
  const Outcome outcome = sandbox.runOnTerminal({"y"}, {"rollwise", "-v", oldest, "-i", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  EXPECT_THAT(outcome.out, HasSubstr("Error: flatpak left org.test.Hello in the " +
                                     std::string(perUser ? "per-user" : "system") + " installation at commit " +
                                     newest + " instead of " + oldest +
                                     ".\r\nIf it is masked against updates, lift the mask with "
                                     "\"flatpak mask --remove " +
                                     (perUser ? "--user " : "") + "org.test.Hello\" and try again.\r\n"));
  EXPECT_THAT(outcome.out, Not(HasSubstr("Text was:")));
  EXPECT_THAT(outcome.out, Not(HasSubstr("successful")));
  EXPECT_EQ(sandbox.installedCommit(), newest);
}

}  // namespace
