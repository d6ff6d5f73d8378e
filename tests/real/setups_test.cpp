// SPDX-License-Identifier: MIT
// rollwise against the real flatpak on the setups people really have: free
// text in build subjects, builds of one instant, an app with one build, an
// app installed per user, and the app or the "flathub" remote in both the
// system and the per-user installation. Each test builds its own throwaway
// world; the downgrades run on a pseudo-terminal, answering each of
// flatpak's prompts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/mask_patterns.h"
#include "support/sandbox.h"

namespace {

using harness::Installation;
using harness::Outcome;
using harness::Sandbox;
using harness::SandboxOptions;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

// Each case fills a SandboxOptions, has the sandbox build that world, drives rollwise in it, and
// then asks the sandbox which commit is installed, so that rollwise's messages are checked against
// flatpak's own state. The world has to be made before commits() is read. The commits come newest
// first: index 1 is the build a plain downgrade must reach, and the last is the one the tests name
// with -v. Text from runOnTerminal holds errors and output together, its lines ending in \r\n,
// whereas run keeps out and err apart.
const std::string kApp = "org.test.Hello";
// Compared with the whole list of masks, so a second or a foreign mask fails a test too.
const std::vector<std::string> kMasked = {kApp};

// What get-versions prints for the commits, newest first, with their dates.
std::string listingOf(const std::vector<std::string>& commits, const std::vector<std::string>& dates) {
  std::string listing;
  // One index walks both lists, so dates needs at least as many entries as commits.
  for (size_t i = 0; i < commits.size(); ++i) listing += "Date: " + dates[i] + " Version: " + commits[i] + "\n";
  return listing;
}

// The fixture's stepped dates: build N at N hours, N minutes and N seconds
// past midnight on 2021-01-01 UTC.
std::vector<std::string> steppedDates(int builds) {
  std::vector<std::string> dates;
  // Counts down to match the newest-first commits: 3 builds give 03:03:03, 02:02:02, 01:01:01. As
  // n is also the hour, the times are real ones only up to 23.
  for (int n = builds; n >= 1; --n) {
    char text[32];
    std::snprintf(text, sizeof text, "2021-01-01 %02d:%02d:%02d", n, n, n);
    dates.push_back(text);
  }
  return dates;
}

// A macro because GTEST_SKIP returns from the function it stands in: from a helper it would leave
// only the helper, and the test would go on without a world.
#define MAKE_OR_SKIP(sandbox, options)                                   \
  do {                                                                   \
    if (const std::string why = (sandbox).make(options); !why.empty()) { \
      GTEST_SKIP() << why;                                               \
    }                                                                    \
  } while (false)

TEST(RealSetups, PairsEveryCommitWithItsOwnDateWhateverTheSubjectsSay) {
  Sandbox sandbox;
  SandboxOptions options;
  options.builds = 5;
  // The dates in these subjects lie before and after the real ones of 2021, so taking one of them
  // for a field changes the listing. The last subject even has its Date: first on a line, after
  // spaces.
  options.subjects = {
      {2, "Release Date: 2001-01-01 00:00:00 +0000"},
      {3, "Fix the Date: 2030-01-01 00:00:00 +0000 parsing; see Commit: deadbeef"},
      {4, "Two lines\n      Date: 1999-09-09 09:09:09 +0000"},
  };
  MAKE_OR_SKIP(sandbox, options);
  const std::vector<std::string>& commits = sandbox.commits();
  ASSERT_EQ(commits.size(), 5u);

  const Outcome listed = sandbox.run({"rollwise", "get-versions", kApp});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, listingOf(commits, steppedDates(5)));

  // The true previous build is build 4, the second of the listing.
  const Outcome downgrade = sandbox.runOnTerminal({"y"}, {"rollwise", kApp});
  EXPECT_EQ(downgrade.status, 0) << downgrade.out;
  EXPECT_THAT(downgrade.out, HasSubstr("Downgrading  " + kApp + " to  " + commits[1] + "\r\n"));
  EXPECT_EQ(sandbox.installedCommit(), commits[1]);
}

TEST(RealSetups, KeepsTheHistorysOrderForBuildsOfOneInstant) {
  Sandbox sandbox;
  SandboxOptions options;
  options.builds = 7;
  // With one time for all seven builds, a sort by date has nothing to go by; only the history's
  // order tells that commits[1] comes right before the newest.
  options.timestamp = "2021-03-04T05:06:07Z";
  MAKE_OR_SKIP(sandbox, options);
  const std::vector<std::string>& commits = sandbox.commits();
  ASSERT_EQ(commits.size(), 7u);

  const Outcome listed = sandbox.run({"rollwise", "get-versions", kApp});
  EXPECT_EQ(listed.out, listingOf(commits, std::vector<std::string>(7, "2021-03-04 05:06:07")));

  const Outcome downgrade = sandbox.runOnTerminal({"y"}, {"rollwise", kApp});
  EXPECT_EQ(downgrade.status, 0) << downgrade.out;
  EXPECT_EQ(sandbox.installedCommit(), commits[1]);
}

TEST(RealSetups, StopsWithoutAnUpdateWhenThereIsOnlyOneBuild) {
  Sandbox sandbox;
  SandboxOptions options;
  options.builds = 1;
  MAKE_OR_SKIP(sandbox, options);
  // The y stands ready for a prompt and -i asks for a mask, so the checks below show that rollwise
  // stopped before either took effect.
  const Outcome outcome = sandbox.runOnTerminal({"y"}, {"rollwise", "-i", kApp});
  EXPECT_EQ(outcome.status, 1);
  // MatchesRegex has to match the whole text, so this one line, led by its date and time, is all
  // that may be printed.
  EXPECT_THAT(outcome.out, MatchesRegex("[0-9/]+ [0-9:]+ Error: the history of org.test.Hello holds no earlier "
                                        "build to roll back to\r\n"));
  EXPECT_EQ(sandbox.installedCommit(), sandbox.commits().at(0));
  EXPECT_TRUE(sandbox.masks().empty());
}

TEST(RealSetups, MasksAnAppInstalledPerUserInThePerUserInstallation) {
  Sandbox sandbox;
  SandboxOptions options;
  options.remote = {{Installation::User}};
  MAKE_OR_SKIP(sandbox, options);
  const std::string oldest = sandbox.commits().back();

  const Outcome outcome = sandbox.runOnTerminal({"y"}, {"rollwise", "-v", oldest, "-i", kApp});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_THAT(outcome.out, HasSubstr("Marked  org.test.Hello  as ignored for upgrade.\r\nDowngrade successful!\r\n"));
  EXPECT_EQ(sandbox.masks(Installation::User), kMasked);

  // Without a mask this update would bring the newest build back; the oldest one staying shows
  // that the mask works where the app is.
  const Outcome update = sandbox.flatpak({"update", "-y", "--noninteractive"});
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(sandbox.installedCommit(Installation::User), oldest);
}

// Each pattern of the table that rollwise's matcher is held to, against
// flatpak itself: refused by `flatpak mask`, or set, and then `flatpak
// update` (pulling, deploying nothing) leaves the app alone or not. The
// app stands at its oldest build, so that there is an update to hold.
TEST(RealSetups, MaskPatternsHoldTheAppAsTheMatchersTableSays) {
  Sandbox sandbox;
  SandboxOptions options;
  options.remote = {{Installation::User}};
  MAKE_OR_SKIP(sandbox, options);
  if (harness::Lines(sandbox.flatpak({"--default-arch"}).out).at(0) != "x86_64")
    GTEST_SKIP() << "the table names the arch x86_64";
  const Outcome back = sandbox.flatpak(
      {"update", "--user", "-y", "--noninteractive", "--commit=" + sandbox.commits().back(), kApp});
  ASSERT_EQ(back.status, 0) << back.err;
  for (const harness::MaskPattern& row : harness::kMaskPatterns) {
    SCOPED_TRACE("pattern \"" + row.pattern + "\"");
    const Outcome masked = sandbox.flatpak({"mask", "--user", "--", row.pattern});
    if (row.masked == harness::Masked::Refused) {
      EXPECT_NE(masked.status, 0) << "flatpak took the pattern";
      continue;
    }
    ASSERT_EQ(masked.status, 0) << masked.err;
    const Outcome update = sandbox.flatpak({"update", "--user", "-y", "--noninteractive", "--no-deploy"});
    EXPECT_EQ(update.status, 0) << update.err;
    const bool held = update.out.find("Updating app/org.test.Hello/") == std::string::npos;
    EXPECT_EQ(held, row.masked == harness::Masked::Held) << update.out;
    ASSERT_EQ(sandbox.flatpak({"mask", "--user", "--remove", "--", row.pattern}).status, 0);
  }
  EXPECT_EQ(sandbox.installedCommit(Installation::User), sandbox.commits().back());
}

// flatpak's list of installed refs fails twice (beside the run, and asked
// again alone before the update): the list asked once more after the update
// places the per-user copy, and the mask is set there, never in a guessed
// installation. A short commit is taken as the one build it starts.
TEST(RealSetups, MasksPerUserWhenTheListFirstFailsAndTakesAShortCommit) {
  Sandbox sandbox;
  SandboxOptions options;
  options.remote = {{Installation::User}};
  MAKE_OR_SKIP(sandbox, options);
  const std::string oldest = sandbox.commits().back();
  const std::string real = harness::Lines(sandbox.run({"sh", "-c", "command -v flatpak"}).out).at(0);
  const std::string path = sandbox.run({"sh", "-c", "printf %s \"$PATH\""}).out;
  harness::TempDir wrap;
  harness::WriteFile(wrap / "flatpak",
                     "#!/bin/bash\n"
                     "if [ \"$1\" = list ] && [ \"$(cat '" + wrap.path() + "/failed' 2>/dev/null)\" != xx ]; then\n"
                     "  printf x >> '" + wrap.path() + "/failed'; exit 1\n"
                     "fi\n"
                     "exec '" + real + "' \"$@\"\n",
                     true);
  const Outcome outcome = sandbox.runOnTerminal({"y"}, {"rollwise", "-v", oldest.substr(0, 10), "-i", kApp},
                                                {"PATH=" + wrap.path() + ":" + path});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_THAT(outcome.out, HasSubstr("Downgrading  org.test.Hello to  " + oldest + "\r\n"));
  EXPECT_THAT(outcome.out, HasSubstr("Marked  org.test.Hello  as ignored for upgrade.\r\nDowngrade successful!\r\n"));
  EXPECT_EQ(harness::ReadFile(wrap / "failed"), "xx");
  EXPECT_EQ(sandbox.installedCommit(Installation::User), oldest);
  EXPECT_EQ(sandbox.masks(Installation::User), kMasked);
  EXPECT_TRUE(sandbox.masks(Installation::System).empty());
}

TEST(RealSetups, GivesTheRemovalOfAPerUserMaskThatKeptTheBuildInPlace) {
  Sandbox sandbox;
  SandboxOptions options;
  options.remote = {{Installation::User}};
  MAKE_OR_SKIP(sandbox, options);
  const std::string newest = sandbox.commits().front();
  const std::string oldest = sandbox.commits().back();
  // An ASSERT, since the rest depends on it: the mask is what makes flatpak keep the newest build
  // when rollwise asks for the oldest.
  ASSERT_EQ(sandbox.flatpak({"mask", "--user", kApp}).status, 0);

  const Outcome outcome = sandbox.runOnTerminal({"y"}, {"rollwise", "-v", oldest, kApp});
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  EXPECT_THAT(outcome.out, HasSubstr("Error: flatpak left org.test.Hello in the per-user installation at commit " +
                                     newest + " instead of " + oldest +
                                     ".\r\nIf it is masked against updates, lift the mask with \"flatpak mask "
                                     "--remove --user org.test.Hello\" and try again.\r\n"));
  EXPECT_EQ(sandbox.installedCommit(Installation::User), newest);
  // The advice works.
  EXPECT_EQ(sandbox.flatpak({"mask", "--remove", "--user", kApp}).status, 0);
}

TEST(RealSetups, DowngradesAndMasksBothCopiesOfAnAppInBothInstallations) {
  Sandbox sandbox;
  SandboxOptions options;
  options.remote = {{Installation::System, Installation::User}};
  MAKE_OR_SKIP(sandbox, options);
  const std::string oldest = sandbox.commits().back();

  // flatpak asks once for each installation.
  const Outcome outcome = sandbox.runOnTerminal({"y", "y"}, {"rollwise", "-i", "-v", oldest, kApp});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_THAT(outcome.out, HasSubstr("Marked  org.test.Hello  as ignored for upgrade.\r\nDowngrade successful!\r\n"));
  for (const Installation where : {Installation::System, Installation::User}) {
    SCOPED_TRACE(harness::Option(where));
    EXPECT_EQ(sandbox.installedCommit(where), oldest);
    EXPECT_EQ(sandbox.masks(where), kMasked);
  }

  // Names no installation, so flatpak updates both, and both masks have to hold.
  EXPECT_EQ(sandbox.flatpak({"update", "-y", "--noninteractive"}).status, 0);
  for (const Installation where : {Installation::System, Installation::User})
    EXPECT_EQ(sandbox.installedCommit(where), oldest) << harness::Option(where);
}

// "flathub" in both installations, the app installed in one of them.
class RemoteInBoth : public testing::TestWithParam<Installation> {
 protected:
  // A skip in SetUp also keeps the test body from running, so the body can count on a finished
  // sandbox.
  void SetUp() override {
    SandboxOptions options;
    options.remote = {{Installation::System, Installation::User}};
    options.install = {{GetParam()}};
    MAKE_OR_SKIP(sandbox, options);
  }
  Sandbox sandbox;
};

TEST_P(RemoteInBoth, ListsRollsBackAndMasksWhereTheAppIs) {
  const std::vector<std::string>& commits = sandbox.commits();
  const Outcome listed = sandbox.run({"rollwise", "get-versions", kApp});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // Each commit must be listed once although the remote is there twice. SetUp leaves the number of
  // builds alone, which gives three.
  EXPECT_EQ(listed.out, listingOf(commits, steppedDates(3)));

  const Outcome outcome = sandbox.runOnTerminal({"y", "y"}, {"rollwise", "-i", kApp});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_THAT(outcome.out, HasSubstr("Downgrading  " + kApp + " to  " + commits[1] + "\r\n"));
  EXPECT_EQ(sandbox.installedCommit(GetParam()), commits[1]);
  EXPECT_EQ(sandbox.masks(GetParam()), kMasked);
  const Installation other = GetParam() == Installation::System ? Installation::User : Installation::System;
  // The other installation has the remote but not the app; the rollback must neither mask nor
  // install it there.
  EXPECT_TRUE(sandbox.masks(other).empty());
  EXPECT_EQ(sandbox.installedCommit(other), "");
}

// The last argument ends the test's name, as in
// AppIn/RemoteInBoth.ListsRollsBackAndMasksWhereTheAppIs/System; googletest needs these endings to
// be unique.
INSTANTIATE_TEST_SUITE_P(AppIn, RemoteInBoth, testing::Values(Installation::System, Installation::User),
                         [](const testing::TestParamInfo<Installation>& param) {
                           return param.param == Installation::System ? std::string("System") : std::string("User");
                         });

TEST(RealSetups, ReportsTheQueryWhenTheRemoteIsInBothAndTheAppInNeither) {
  Sandbox sandbox;
  SandboxOptions options;
  options.remote = {{Installation::System, Installation::User}};
  options.install = std::vector<Installation>{};
  MAKE_OR_SKIP(sandbox, options);
  // The listing reports flatpak's failure; a rollback of what flatpak lists
  // as not installed is refused before it asks the history to the end, with
  // a whole commit or a short one.
  const std::string notInstalled = std::string(kApp) + " is not installed; \"flatpak list\" lists what is";
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{"rollwise", "get-versions", kApp}, "exit status 1"},
      {{"rollwise", "-i", kApp}, notInstalled},
      {{"rollwise", "-v", std::string(64, 'a'), kApp}, notInstalled},
      {{"rollwise", "-i", "-v", "abc", kApp}, notInstalled},
  };
  for (const auto& [args, report] : runs) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome outcome = sandbox.run(args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, MatchesRegex("[0-9/]+ [0-9:]+ (Error: )?" + report + "\n"));
  }
  for (const Installation where : {Installation::System, Installation::User}) EXPECT_TRUE(sandbox.masks(where).empty());
  for (const Installation where : {Installation::System, Installation::User})
    EXPECT_EQ(sandbox.installedCommit(where), "") << harness::Option(where);
}

}  // namespace
