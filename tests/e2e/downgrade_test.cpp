// SPDX-License-Identifier: MIT
// The downgrade on the built program with a fake flatpak: the commit it
// settles on, the update's command line and wiring, the order of the lines
// on a shared standard output, the installations it masks and checks, and
// each way the update, the check of the installed commit and the mask can
// fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/texts.h"
#include "support/harness.h"

namespace {

using harness::FakeFlatpak;
using harness::Outcome;
using testing::MatchesRegex;
using Args = std::vector<std::string>;

constexpr const char* kHistory =
    "    Commit: newest\n      Date: 2021-03-06 05:06:07 +0000\n   History: \n\n"
    "    Commit: middle\n      Date: 2021-03-05 05:06:07 +0000\n\n"
    "    Commit: oldest\n      Date: 2021-03-04 05:06:07 +0000\n";

constexpr const char* kStamp = texts::kStamp;
const std::string kRootAdvice = "\nPlease try running with root privileges.\n";

// A fake whose update succeeds and prints a line of its own, and whose
// installed commit is the one the update was asked for.
struct Downgrade : testing::Test {
  FakeFlatpak flatpak;
  void SetUp() override {
    flatpak.set("remote-info", "stdout", kHistory);
    flatpak.set("update", "stdout", "flatpak: updating\n");
    flatpak.set("update", "stderr", "flatpak: progress\n");
    // The fake reports as installed whatever commit the update was given.
    flatpak.set("update", "script", "printf '%s\\n' \"${2#--commit=}\" > \"$dir/info.stdout\"\n");
  }
  std::vector<std::string> subcommands() const {
    std::vector<std::string> subs;
    for (const auto& call : flatpak.calls()) subs.push_back(call.args.at(0));
    return subs;
  }
};

TEST_F(Downgrade, InstallsTheGivenCommitWithoutAskingTheHistory) {
  const Outcome outcome = flatpak.run({"org.test.Hello", "-v", "oldest"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out,
            "Downgrading  org.test.Hello to  oldest\n"
            "flatpak: updating\n"
            "Text was: \n"
            "Downgrade successful!\n");
  EXPECT_EQ(outcome.err, "flatpak: progress\n");

  const auto calls = flatpak.calls();
  ASSERT_EQ(subcommands(), (std::vector<std::string>{"list", "update", "info"}));
  // First the question of which installations hold the app, read by its
  // English words.
  EXPECT_EQ(calls[0].args, (Args{"list", "--columns=ref,installation,options"}));
  EXPECT_EQ(calls[0].in, "null");
  EXPECT_EQ(calls[0].out, "pipe");
  EXPECT_EQ(calls[0].err, "null");
  EXPECT_EQ(calls[0].lcAll, "C");
  EXPECT_EQ(calls[1].args, (Args{"update", "--commit=oldest", "org.test.Hello"}));
  // The update has the terminal: our own three streams, and the user's locale.
  EXPECT_EQ(calls[1].in, "file:stdin");
  EXPECT_EQ(calls[1].out, "file:stdout");
  EXPECT_EQ(calls[1].err, "file:stderr");
  EXPECT_EQ(calls[1].lcAll, "de_DE.UTF-8");
  EXPECT_EQ(calls[2].args, (Args{"info", "--show-commit", "org.test.Hello"}));
  EXPECT_EQ(calls[2].in, "null");
  EXPECT_EQ(calls[2].out, "pipe");
  EXPECT_EQ(calls[2].err, "null");
}

TEST_F(Downgrade, ChoosesTheSecondNewestCommitWhenNoneIsGiven) {
  const Outcome outcome = flatpak.run({"org.test.Hello"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out,
            "Downgrading  org.test.Hello to  middle\n"
            "flatpak: updating\n"
            "Text was: \n"
            "Downgrade successful!\n");
  // The installed refs are listed beside the history query: either may be
  // recorded first.
  std::vector<std::string> subs = subcommands();
  ASSERT_EQ(subs.size(), 4u);
  std::sort(subs.begin(), subs.begin() + 2);
  EXPECT_EQ(subs, (std::vector<std::string>{"list", "remote-info", "update", "info"}));
  EXPECT_EQ(flatpak.calls()[2].args, (Args{"update", "--commit=middle", "org.test.Hello"}));
}

TEST_F(Downgrade, MasksAfterTheUpdateWhenAsked) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-i", "org.test.Hello"}, {"org.test.Hello", "--ignore-upgrage"},
        {"-iv", "middle", "org.test.Hello"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    FakeFlatpak fresh;
    fresh.set("remote-info", "stdout", kHistory);
    fresh.set("info", "stdout", "middle\n");
    const Outcome outcome = fresh.run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out,
              "Downgrading  org.test.Hello to  middle\n"
              "Text was: \n"
              "Marked  org.test.Hello  as ignored for upgrade.\n"
              "Downgrade successful!\n");
    const auto calls = fresh.calls();
    ASSERT_FALSE(calls.empty());
    const auto& maskCall = calls.back();
    EXPECT_EQ(maskCall.args, (Args{"mask", "org.test.Hello"}));
    EXPECT_EQ(maskCall.in, "null");
    EXPECT_EQ(maskCall.out, "null");
    EXPECT_EQ(maskCall.err, "null");
    EXPECT_EQ(maskCall.lcAll, "de_DE.UTF-8");
  }
}

struct FailureCase {
  std::string sub;
  std::string what;
  std::string contents;
  std::string report;               // after the date and time
  std::vector<std::string> calls;   // subcommands run, in order
  std::string out;                  // standard output after the announcement
};

TEST_F(Downgrade, EndsWithAFatalReportWhenAStepFails) {
  const std::string asked = "Downgrading  org.test.Hello to  oldest\n";
  const FailureCase cases[] = {
      {"update", "exit", "1", "Error: " + kRootAdvice, {"list", "update"}, "flatpak: updating\n"},
      {"update", "signal", "KILL", "Error: " + kRootAdvice, {"list", "update"}, "flatpak: updating\n"},
      {"mask", "exit", "3", "Error: exit status 3" + kRootAdvice, {"list", "update", "info", "mask"},
       "flatpak: updating\nText was: \n"},
      {"mask", "signal", "TERM", "Error: signal: terminated" + kRootAdvice, {"list", "update", "info", "mask"},
       "flatpak: updating\nText was: \n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.sub + " " + c.what + " " + c.contents);
    SetUp();
    flatpak.set(c.sub, c.what, c.contents);
    const Outcome outcome = flatpak.run({"org.test.Hello", "-i", "-v", "oldest"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, asked + c.out);
    // The update's own error output stands above the report.
    EXPECT_THAT(outcome.err, MatchesRegex("flatpak: progress\n" + std::string(kStamp) + c.report));
    EXPECT_EQ(subcommands(), c.calls);
    std::remove((flatpak.dir() + "/calls").c_str());
    std::remove((flatpak.dir() + "/" + c.sub + "." + c.what).c_str());
  }
}

TEST_F(Downgrade, NeverReportsADowngradeThatFlatpakSkipped) {
  // A masked app: flatpak says "Nothing to do." and exits 0, and the
  // installed commit stays where it was.
  flatpak.set("update", "script", "");
  flatpak.set("update", "stdout", "Nothing to do.\n");
  flatpak.set("info", "stdout", "newest\n");
  const Outcome outcome = flatpak.run({"org.test.Hello", "-i", "-v", "oldest"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Downgrading  org.test.Hello to  oldest\nNothing to do.\n");
  EXPECT_THAT(outcome.err,
              MatchesRegex("flatpak: progress\n" + std::string(kStamp) +
                           "Error: flatpak left org.test.Hello at commit newest instead of oldest.\n"
                           "If it is masked against updates, lift the mask with \"flatpak mask --remove "
                           "org.test.Hello\" and try again.\n"));
  EXPECT_EQ(subcommands(), (std::vector<std::string>{"list", "update", "info"}));
}

TEST_F(Downgrade, GoesOnWhenTheInstalledCommitCannotBeTold) {
  for (const auto& [what, contents] : {std::pair<std::string, std::string>{"exit", "1"}, {"signal", "KILL"}}) {
    SCOPED_TRACE(what);
    SetUp();
    flatpak.set("update", "script", "");
    flatpak.set("info", what, contents);
    const Outcome outcome = flatpak.run({"org.test.Hello", "-v", "oldest"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.out, testing::EndsWith("Text was: \nDowngrade successful!\n"));
    std::remove((flatpak.dir() + "/info." + what).c_str());
  }
  // Nothing printed: nothing to compare with.
  std::remove((flatpak.dir() + "/info.stdout").c_str());
  EXPECT_EQ(flatpak.run({"org.test.Hello", "-v", "oldest"}).status, 0);
}

TEST_F(Downgrade, StopsWhenTheHistoryHoldsNoEarlierBuild) {
  for (const char* history : {"", "    Commit: only\n      Date: 2021-03-06 05:06:07 +0000\n",
                              "    Commit: newest\n      Date: 2021-03-06 05:06:07 +0000\n"
                              "    Commit: \n      Date: 2021-03-05 05:06:07 +0000\n"}) {
    SCOPED_TRACE(history);
    FakeFlatpak fresh;
    fresh.set("remote-info", "stdout", history);
    const Outcome outcome = fresh.run({"-i", "org.test.Hello"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, MatchesRegex(std::string(kStamp) + "Error: the history of org.test.Hello holds no "
                                                                "earlier build to roll back to\n"));
    // The history query, and the installed refs listed beside it; nothing more.
    std::vector<std::string> subs;
    for (const auto& call : fresh.calls()) subs.push_back(call.args.at(0));
    std::sort(subs.begin(), subs.end());
    EXPECT_EQ(subs, (std::vector<std::string>{"list", "remote-info"}));
  }
}

TEST_F(Downgrade, TakesTheSecondLineOfTheListingAsThePreviousBuild) {
  // Two builds, and five with ties and one listed out of place: "previous"
  // is always what get-versions prints second.
  const std::pair<std::string, std::string> cases[] = {
      {"    Commit: two\n      Date: 2021-03-06 05:06:07 +0000\n"
       "    Commit: one\n      Date: 2021-03-05 05:06:07 +0000\n",
       "one"},
      {"    Commit: tied-a\n      Date: 2021-03-06 05:06:07 +0000\n"
       "    Commit: tied-b\n      Date: 2021-03-06 05:06:07 +0000\n"
       "    Commit: tied-c\n      Date: 2021-03-06 05:06:07 +0000\n"
       "    Commit: old\n      Date: 2021-03-01 05:06:07 +0000\n"
       "    Commit: new\n      Date: 2021-03-07 05:06:07 +0000\n",
       "tied-a"},
  };
  for (const auto& [history, previous] : cases) {
    SCOPED_TRACE(previous);
    FakeFlatpak fresh;
    fresh.set("remote-info", "stdout", history);
    const std::vector<std::string> listing = harness::Lines(fresh.run({"get-versions", "org.test.Hello"}).out);
    ASSERT_GE(listing.size(), 2u);
    EXPECT_THAT(listing[1], testing::EndsWith(" Version: " + previous));
    EXPECT_THAT(fresh.run({"org.test.Hello"}).out, testing::StartsWith("Downgrading  org.test.Hello to  " + previous + "\n"));
  }
}

TEST_F(Downgrade, ReportsOnlyTheQueryWhenFlatpakIsMissing) {
  harness::TempDir empty;
  const Outcome outcome = flatpak.run({"org.test.Hello"}, {"PATH=" + empty.path()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_THAT(outcome.err,
              MatchesRegex(std::string(kStamp) + "exec: \"flatpak\": executable file not found in \\$PATH\n"));
}

TEST_F(Downgrade, TakesCommandNamesAfterTheDashesAsTheIdentifier) {
  for (const char* name : {"help", "get-versions", "completion"}) {
    SetUp();
    const Outcome outcome = flatpak.run({"-v", "oldest", "--", name});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, std::string("Downgrading  ") + name + " to  oldest\nflatpak: updating\nText was: \n"
                                                                  "Downgrade successful!\n");
    std::remove((flatpak.dir() + "/calls").c_str());
  }
}

// flatpak's list of installed refs: "ID/ARCH/BRANCH", the installation,
// and "runtime" among the options of a runtime.
std::string row(const std::string& ref, const std::string& installation, bool runtime = false) {
  return ref + "\t" + installation + "\t" + installation + (runtime ? ",runtime" : ",current") + "\n";
}

struct InstallationCase {
  const char* name;
  std::string word;          // as the user typed it
  std::string listed;        // what flatpak's list of installed refs prints
  std::vector<Args> checks;  // the installed-commit queries
  std::vector<Args> masks;
};

// The mask and the check go to the installations that hold the ref the
// user named, app or runtime, as flatpak's list names them; when it names
// none, flatpak picks by itself. Each gets the word the user typed.
TEST_F(Downgrade, MasksAndChecksTheRefInEachInstallationThatHoldsIt) {
  const std::string hello = "org.test.Hello/x86_64/stable";
  const std::string beta = "org.test.Hello/x86_64/beta";
  const std::string platform = "org.test.Platform/x86_64/24.08";
  const Args check = {"info", "--show-commit", "org.test.Hello"};
  const Args mask = {"mask", "org.test.Hello"};
  const InstallationCase cases[] = {
      {"system only", "org.test.Hello", row(hello, "system") + row("org.other.App/x86_64/stable", "user"), {check},
       {mask}},
      {"per user only", "org.test.Hello", row("org.other.App/x86_64/stable", "system") + row(hello, "user"), {check},
       {{"mask", "--user", "org.test.Hello"}}},
      {"an installation of its own", "org.test.Hello", row(hello, "system (extra)"), {check},
       {{"mask", "--installation=extra", "org.test.Hello"}}},
      {"two branches in one installation", "org.test.Hello", row(hello, "user") + row(beta, "user"), {check},
       {{"mask", "--user", "org.test.Hello"}}},
      {"both", "org.test.Hello", row(hello, "system") + row(hello, "user"),
       {{"info", "--show-commit", "--system", "org.test.Hello"}, {"info", "--show-commit", "--user", "org.test.Hello"}},
       {mask, {"mask", "--user", "org.test.Hello"}}},
      {"other refs only, and names that merely start alike", "org.test.Hello",
       row("org.test.HelloWorld/x86_64/stable", "user") + row("org.test/x86_64/stable", "user"), {check}, {mask}},
      {"nothing listed", "org.test.Hello", "", {check}, {mask}},
      {"rows that are no rows", "org.test.Hello", "org.test.Hello\tuser\norg.test.Hello user\n\t\n", {check},
       {mask}},
      {"a branch, per user", "org.test.Hello//beta", row(hello, "system") + row(beta, "user"),
       {{"info", "--show-commit", "org.test.Hello//beta"}}, {{"mask", "--user", "org.test.Hello//beta"}}},
      {"a full app ref, per user", "app/org.test.Hello/x86_64/beta", row(hello, "system") + row(beta, "user"),
       {{"info", "--show-commit", "app/org.test.Hello/x86_64/beta"}},
       {{"mask", "--user", "app/org.test.Hello/x86_64/beta"}}},
      {"a runtime, per user", "org.test.Platform//24.08", row(hello, "system") + row(platform, "user", true),
       {{"info", "--show-commit", "org.test.Platform//24.08"}}, {{"mask", "--user", "org.test.Platform//24.08"}}},
      {"a runtime in both", "org.test.Platform//24.08", row(platform, "system", true) + row(platform, "user", true),
       {{"info", "--show-commit", "--system", "org.test.Platform//24.08"},
        {"info", "--show-commit", "--user", "org.test.Platform//24.08"}},
       {{"mask", "org.test.Platform//24.08"}, {"mask", "--user", "org.test.Platform//24.08"}}},
      {"a branch in both", "org.test.Hello//stable", row(hello, "system") + row(hello, "user") + row(beta, "user"),
       {{"info", "--show-commit", "--system", "org.test.Hello//stable"},
        {"info", "--show-commit", "--user", "org.test.Hello//stable"}},
       {{"mask", "org.test.Hello//stable"}, {"mask", "--user", "org.test.Hello//stable"}}},
      {"an empty last part is no branch to a mask", "org.test.Hello/x86_64/", row(hello, "user"),
       {{"info", "--show-commit", "org.test.Hello/x86_64/"}}, {{"mask", "--user", "org.test.Hello/x86_64"}}},
  };
  for (const InstallationCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    flatpak.set("list", "stdout", c.listed);
    const Outcome outcome = flatpak.run({"-i", "-v", "oldest", c.word});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // One confirmation, however many masks.
    EXPECT_THAT(outcome.out, testing::EndsWith("Text was: \nMarked  " + c.word + "  as ignored for upgrade.\n"
                                               "Downgrade successful!\n"));
    std::vector<Args> checks, masks;
    for (const auto& call : flatpak.calls()) {
      if (call.args.at(0) == "info") checks.push_back(call.args);
      if (call.args.at(0) == "mask") masks.push_back(call.args);
    }
    EXPECT_EQ(checks, c.checks);
    EXPECT_EQ(masks, c.masks);
    std::remove((flatpak.dir() + "/calls").c_str());
  }
}

TEST_F(Downgrade, GoesOnAsBeforeWhenTheInstallationsCannotBeTold) {
  flatpak.set("list", "stdout", row("org.test.Hello/x86_64/stable", "user"));
  flatpak.set("list", "exit", "1");
  const Outcome outcome = flatpak.run({"-i", "-v", "oldest", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(flatpak.calls().back().args, (Args{"mask", "org.test.Hello"}));
}

TEST_F(Downgrade, NamesTheInstallationWhoseCopyStayedPut) {
  // Both copies: the system one moved, the per-user one was masked and
  // stayed.
  flatpak.set("update", "script", "");
  flatpak.set("list", "stdout", row("org.test.Hello/x86_64/stable", "system") + row("org.test.Hello/x86_64/stable", "user"));
  flatpak.set("info", "script", "case \" $* \" in *\" --user \"*) echo newest ;; *) echo oldest ;; esac\n");
  const Outcome outcome = flatpak.run({"-i", "-v", "oldest", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err,
              MatchesRegex("flatpak: progress\n" + std::string(kStamp) +
                           "Error: flatpak left org.test.Hello in the per-user installation at commit newest "
                           "instead of oldest.\n"
                           "If it is masked against updates, lift the mask with \"flatpak mask --remove --user "
                           "org.test.Hello\" and try again.\n"));
  // The per-user masks were asked for, and none covers the app; the
  // installed refs are the ones listed before the update.
  EXPECT_EQ(subcommands(), (std::vector<std::string>{"list", "update", "info", "info", "mask"}));
}

}  // namespace

namespace {

// Copies of the app in both installations, whose update and checks a
// script decides: `info` answers per installation.
struct BothCopies : Downgrade {
  const std::string rows = row("org.test.Hello/x86_64/stable", "system") + row("org.test.Hello/x86_64/stable", "user");
  void SetUp() override {
    Downgrade::SetUp();
    flatpak.set("update", "script", "");
    flatpak.set("list", "stdout", rows);
  }
  // `info` answers `system` for the system copy and `user` for the other;
  // "FAIL" fails the query.
  void installed(const std::string& system, const std::string& user) {
    const auto answer = [](const std::string& commit) {
      return commit == "FAIL" ? std::string("exit 1") : "echo " + commit;
    };
    flatpak.set("info", "script",
                "case \" $* \" in *\" --user \"*) " + answer(user) + " ;; *) " + answer(system) + " ;; esac\n");
  }
};

TEST_F(BothCopies, ChecksTheSecondCopyWhenTheFirstCannotBeTold) {
  installed("FAIL", "newest");
  const Outcome outcome = flatpak.run({"-i", "-v", "oldest", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, testing::HasSubstr("Error: flatpak left org.test.Hello in the per-user installation at "
                                              "commit newest instead of oldest.\n"));
  EXPECT_THAT(outcome.out, testing::Not(testing::HasSubstr("Downgrade successful!")));
}

TEST_F(BothCopies, SaysWhichCopiesMovedWhenTheUpdateFailsHalfWay) {
  // "y" for the system copy, "n" for the per-user one.
  flatpak.set("update", "exit", "1");
  struct Case {
    std::string system, user, report;
  };
  const Case cases[] = {
      {"oldest", "newest",
       "Error: flatpak moved org.test.Hello to commit oldest in the system installation but not in the per-user "
       "installation; nothing was masked." + kRootAdvice},
      {"newest", "oldest",
       "Error: flatpak moved org.test.Hello to commit oldest in the per-user installation but not in the system "
       "installation; nothing was masked." + kRootAdvice},
      // Neither moved, or one cannot be told: nothing more to say.
      {"newest", "newest", "Error: " + kRootAdvice},
      {"oldest", "FAIL", "Error: " + kRootAdvice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system + " " + c.user);
    installed(c.system, c.user);
    std::remove((flatpak.dir() + "/calls").c_str());
    const Outcome outcome = flatpak.run({"-i", "-v", "oldest", "org.test.Hello"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, MatchesRegex("flatpak: progress\n" + std::string(kStamp) + c.report));
    EXPECT_EQ(subcommands(), (std::vector<std::string>{"list", "update", "info", "info"}));
  }
}

TEST_F(Downgrade, ReportsACopyThatTheUpdateRemoved) {
  // An end-of-life app that flatpak replaced by its successor: gone from
  // the list after the update, and its commit can no longer be asked.
  const std::string before = row("org.test.Hello/x86_64/stable", "user");
  flatpak.set("list", "script", "[ -f \"$dir/updated\" ] || printf '%s' '" + before + "'\n");
  flatpak.set("update", "script", "touch \"$dir/updated\"\n");
  flatpak.set("info", "exit", "1");
  const Outcome outcome = flatpak.run({"-i", "-v", "oldest", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, MatchesRegex("flatpak: progress\n" + std::string(kStamp) +
                                        "Error: flatpak removed or replaced org.test.Hello in the per-user "
                                        "installation during the update, so it is no longer installed there; "
                                        "nothing was masked.\n"));
  EXPECT_EQ(subcommands(), (std::vector<std::string>{"list", "update", "info", "list"}));
}

TEST_F(Downgrade, NamesTheMasksThatKeptTheCopyInPlace) {
  flatpak.set("update", "script", "");
  flatpak.set("info", "stdout", "newest\n");
  flatpak.set("list", "stdout", row("org.test.Hello/x86_64/stable", "user"));
  struct Case {
    std::string masks;  // what `flatpak mask --user` lists
    std::string removal;
  };
  const Case cases[] = {
      {"  org.test.*\n  org.other.App\n  org.test.Hello//stable\n",
       "flatpak mask --remove --user 'org.test.*' org.test.Hello//stable"},
      {"  runtime/org.test.Hello\n  org.test.Hello//beta\n", "flatpak mask --remove --user org.test.Hello"},
      {"", "flatpak mask --remove --user org.test.Hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masks);
    flatpak.set("mask", "stdout", c.masks);
    const Outcome outcome = flatpak.run({"-v", "oldest", "org.test.Hello"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, testing::EndsWith("If it is masked against updates, lift the mask with \"" + c.removal +
                                               "\" and try again.\n"));
  }
  EXPECT_EQ(flatpak.calls().back().args, (Args{"mask", "--user"}));
  EXPECT_EQ(flatpak.calls().back().lcAll, "C");
}

}  // namespace

namespace {

// A rollback lists the installed refs once, and without -v it starts the
// list while the history is still being read: the copies, the checks after
// the update and the advice all take that one answer. Only whether a copy
// is still there is asked again, after the update, where it is in doubt.
TEST_F(Downgrade, ListsTheInstalledRefsOnceBesideTheHistoryQuery) {
  struct Case {
    const char* name;
    Args args;
    std::string installed;  // what info answers; empty: the commit updated to
    bool history;           // the history is read: the list starts before its query ends
    int status;
  };
  const std::string hello = "org.test.Hello/x86_64/stable";
  const Case cases[] = {
      {"the previous build", {"org.test.Hello"}, "", true, 0},
      {"the previous build, masked", {"-i", "org.test.Hello"}, "", true, 0},
      {"a copy that stayed put, with the advice", {"-i", "org.test.Hello"}, "newest\n", true, 1},
      // A list beside the update could see it half done: before it, as ever.
      {"a commit given", {"-i", "-v", "oldest", "org.test.Hello"}, "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFlatpak fake;
    fake.set("remote-info", "stdout", kHistory);
    fake.set("remote-info", "script", "sleep 0.5\ntouch \"$dir/history.done\"\n");
    fake.set("list", "stdout", row(hello, "system") + row(hello, "user"));
    fake.set("list", "script", "[ -e \"$dir/history.done\" ] && echo after >> \"$dir/list.when\" || "
                               "echo before >> \"$dir/list.when\"\n");
    if (c.installed.empty())
      fake.set("update", "script", "printf '%s\\n' \"${2#--commit=}\" > \"$dir/info.stdout\"\n");
    else
      fake.set("info", "stdout", c.installed);
    const Outcome outcome = fake.run(c.args);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    std::vector<std::string> subs;
    for (const auto& call : fake.calls()) subs.push_back(call.args.at(0));
    EXPECT_EQ(std::count(subs.begin(), subs.end(), "list"), 1);
    const auto update = std::find(subs.begin(), subs.end(), "update");
    EXPECT_LT(std::find(subs.begin(), subs.end(), "list"), update);
    EXPECT_EQ(std::count(subs.begin(), subs.end(), "remote-info"), c.history ? 1 : 0);
    EXPECT_EQ(harness::ReadFile(fake.dir() + "/list.when"), "before\n");
  }
}

}  // namespace
