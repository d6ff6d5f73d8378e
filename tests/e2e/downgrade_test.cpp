// SPDX-License-Identifier: MIT
// The downgrade on the built program with a fake flatpak: the commit it
// settles on, the update's command line and wiring, the order of the lines
// on a shared standard output, the installations it masks and checks, and
// each way the update, the check of the installed commit and the mask can
// fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "e2e/texts.h"
#include "support/calls.h"
#include "support/harness.h"

namespace {

using calls::Check;
using calls::List;
using calls::ListBesideHistory;
using calls::Made;
using calls::MadeApartFromTheHistory;
using calls::Mask;
using calls::MaskListing;
using calls::Update;
using harness::FakeFlatpak;
using harness::Outcome;
using testing::MatchesRegex;
using Args = std::vector<std::string>;

constexpr const char* kHello = "org.test.Hello";

constexpr const char* kHistory =
    "    Commit: newest\n      Date: 2021-03-06 05:06:07 +0000\n   History: \n\n"
    "    Commit: middle\n      Date: 2021-03-05 05:06:07 +0000\n\n"
    "    Commit: oldest\n      Date: 2021-03-04 05:06:07 +0000\n";

constexpr const char* kStamp = texts::kStamp;
using harness::kRootAdvice;

// flatpak's list of installed refs: "ID/ARCH/BRANCH", the installation,
// and "runtime" among the options of a runtime.
std::string row(const std::string& ref, const std::string& installation, bool runtime = false) {
  return ref + "\t" + installation + "\t" + installation + (runtime ? ",runtime" : ",current") + "\n";
}

// The app as flatpak's list shows it in the system installation.
const std::string kInstalled = row("org.test.Hello/x86_64/stable", "system");

// A fake whose update succeeds and prints a line of its own, and whose
// installed commit is the one the update was asked for.
struct Downgrade : testing::Test {
  FakeFlatpak flatpak;
  void SetUp() override {
    flatpak.set("remote-info", "stdout", kHistory);
    flatpak.set("update", "stdout", "flatpak: updating\n");
    flatpak.set("update", "stderr", "flatpak: progress\n");
    flatpak.set("update", "script", harness::kInstallsTheCommitGiven);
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

  // First the question of which installations hold the app, then the
  // update, then the check of the commit it left.
  ASSERT_THAT(flatpak, Made(List() + Update("oldest", kHello) + Check(kHello)));
  // The list is read by its English words.
  const FakeFlatpak::Call list = calls::Find(flatpak, "the list");
  EXPECT_EQ(list.in, "null");
  EXPECT_EQ(list.out, "pipe");
  EXPECT_EQ(list.err, "null");
  EXPECT_EQ(list.lcAll, "C");
  // The update has the terminal: our own three streams, and the user's locale.
  const FakeFlatpak::Call update = calls::Find(flatpak, "the update");
  EXPECT_EQ(update.in, "file:stdin");
  EXPECT_EQ(update.out, "file:stdout");
  EXPECT_EQ(update.err, "file:stderr");
  EXPECT_EQ(update.lcAll, "de_DE.UTF-8");
  const FakeFlatpak::Call check = calls::Find(flatpak, "the check");
  EXPECT_EQ(check.in, "null");
  EXPECT_EQ(check.out, "pipe");
  EXPECT_EQ(check.err, "null");
}

TEST_F(Downgrade, ChoosesTheSecondNewestCommitWhenNoneIsGiven) {
  const Outcome outcome = flatpak.run({"org.test.Hello"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out,
            "Downgrading  org.test.Hello to  middle\n"
            "flatpak: updating\n"
            "Text was: \n"
            "Downgrade successful!\n");
  EXPECT_THAT(flatpak, Made(ListBesideHistory(kHello) + Update("middle", kHello) + Check(kHello)));
}

TEST_F(Downgrade, MasksAfterTheUpdateWhenAsked) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-i", "org.test.Hello"}, {"org.test.Hello", "--ignore-upgrage"},
        {"-iv", "middle", "org.test.Hello"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    FakeFlatpak fresh;
    fresh.set("remote-info", "stdout", kHistory);
    fresh.set("info", "stdout", "middle\n");
    fresh.set("list", "stdout", kInstalled);
    const Outcome outcome = fresh.run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out,
              "Downgrading  org.test.Hello to  middle\n"
              "Text was: \n"
              "Marked  org.test.Hello  as ignored for upgrade.\n"
              "Downgrade successful!\n");
    const FakeFlatpak::Call maskCall = calls::Find(fresh, "the mask");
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
  calls::Run calls;                 // the flatpak calls, in order
  std::string out;                  // standard output after the announcement
};

TEST_F(Downgrade, EndsWithAFatalReportWhenAStepFails) {
  const std::string asked = "Downgrading  org.test.Hello to  oldest\n";
  const calls::Run update = List() + Update("oldest", kHello);
  const calls::Run mask = update + Check(kHello) + Mask(kHello);
  const FailureCase cases[] = {
      {"update", "exit", "1", "Error: " + harness::kNoTerminal + kRootAdvice, update, "flatpak: updating\n"},
      {"update", "signal", "KILL", "Error: " + harness::kNoTerminal + kRootAdvice, update, "flatpak: updating\n"},
      {"mask", "exit", "3", "Error: exit status 3" + kRootAdvice, mask, "flatpak: updating\nText was: \n"},
      {"mask", "signal", "TERM", "Error: signal: terminated" + kRootAdvice, mask,
       "flatpak: updating\nText was: \n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.sub + " " + c.what + " " + c.contents);
    SetUp();
    flatpak.set("list", "stdout", kInstalled);
    flatpak.set(c.sub, c.what, c.contents);
    const Outcome outcome = flatpak.run({"org.test.Hello", "-i", "-v", "oldest"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, asked + c.out);
    // The update's own error output stands above the report.
    EXPECT_THAT(outcome.err, MatchesRegex("flatpak: progress\n" + std::string(kStamp) + c.report));
    EXPECT_THAT(flatpak, Made(c.calls));
    flatpak.forgetCalls();
    flatpak.unset(c.sub, c.what);
  }
}

TEST_F(Downgrade, NeverReportsADowngradeThatFlatpakSkipped) {
  // A masked app: flatpak says "Nothing to do." and exits 0, and the
  // installed commit stays where it was.
  flatpak.unset("update", "script");
  flatpak.set("update", "stdout", "Nothing to do.\n");
  flatpak.set("info", "stdout", "newest\n");
  const Outcome outcome = flatpak.run({"org.test.Hello", "-i", "-v", "oldest"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Downgrading  org.test.Hello to  oldest\nNothing to do.\n");
  EXPECT_THAT(outcome.err,
              MatchesRegex("flatpak: progress\n" + std::string(kStamp) +
                           "Error: flatpak left org.test.Hello in the system installation at commit newest instead "
                           "of oldest.\nIf it is masked against updates, lift the mask with \"flatpak mask --remove "
                           "org.test.Hello\" and try again.\n"));
  // The system installation's masks were listed for the advice.
  EXPECT_THAT(flatpak, Made(List() + Update("oldest", kHello) + Check(kHello) + MaskListing()));
}

// Where flatpak cannot say where the app is installed, or at which commit,
// the rollback is not reported done, and nothing is masked in a guessed
// installation: a list or an `info` that did not answer is asked once more,
// alone, and the user is told what flatpak could not tell and how to see
// it. The list that answers for other refs only refuses the word before
// the update.
TEST_F(Downgrade, ClaimsNothingFlatpakDidNotShow) {
  const std::string couldNotMask =
      "Error: org.test.Hello is now at commit oldest, but it was not masked: flatpak could not tell which "
      "installation holds it. To keep it from updates, mask it where it is installed: \"flatpak mask --user "
      "org.test.Hello\" for a per-user copy, \"flatpak mask org.test.Hello\" for the system one.\n";
  const std::string couldNotTell =
      "Error: flatpak could not tell which commit of org.test.Hello is installed in the system installation, so "
      "the rollback to oldest is not confirmed; nothing was masked. \"flatpak info --show-commit --system "
      "org.test.Hello\" shows it.\n";
  const std::string notInstalled = "Error: org.test.Hello is not installed; \"flatpak list\" lists what is\n";
  const std::string asked = "Downgrading  org.test.Hello to  oldest\nflatpak: updating\n";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> set;  // {"sub.what", contents}
    Args args;
    std::string out, report;
    calls::Run calls;
  };
  const Case cases[] = {
      // Asked beside nothing, after the update, too: it still fails.
      {"the list failing", {{"list.exit", "1"}}, {"-i", "-v", "oldest", "org.test.Hello"}, asked + "Text was: \n",
       couldNotMask, List() + List() + Update("oldest", kHello) + List() + Check(kHello)},
      {"the list timing out", {{"list.script", "sleep 5"}}, {"-i", "-v", "oldest", "org.test.Hello"},
       asked + "Text was: \n", couldNotMask, List() + Update("oldest", kHello) + List() + Check(kHello)},
      // The list after the update answers: the copy it names is masked there.
      {"the list failing before the update only",
       {{"list.script", "[ -e \"$dir/updated\" ] || exit 1\nanswer\n"},
        {"update.script", std::string(harness::kInstallsTheCommitGiven) + "touch \"$dir/updated\"\n"}},
       {"-i", "-v", "oldest", "org.test.Hello"},
       asked + "Text was: \nMarked  org.test.Hello  as ignored for upgrade.\nDowngrade successful!\n", "",
       List() + List() + Update("oldest", kHello) + List() + Check(kHello) + Mask(kHello)},
      {"the list naming other refs only", {{"list.stdout", row("org.test.HelloWorld/x86_64/stable", "user")}},
       {"-i", "-v", "oldest", "org.test.Hello"}, "", notInstalled, List()},
      {"the list naming other refs only, without -v",
       {{"list.stdout", row("org.test.HelloWorld/x86_64/stable", "user")}}, {"org.test.Hello"}, "", notInstalled,
       List()},
      // Then whether the copy is still there at all.
      {"info failing", {{"info.exit", "1"}}, {"-v", "oldest", "org.test.Hello"}, asked, couldNotTell,
       List() + Update("oldest", kHello) + Check(kHello) + Check(kHello) + calls::StillInstalled()},
      {"info timing out", {{"info.script", "sleep 5"}}, {"-v", "oldest", "org.test.Hello"}, asked, couldNotTell,
       List() + Update("oldest", kHello) + Check(kHello) + Check(kHello) + calls::StillInstalled()},
      {"info answering nothing", {{"info.script", ":"}}, {"-i", "-v", "oldest", "org.test.Hello"}, asked,
       couldNotTell, List() + Update("oldest", kHello) + Check(kHello) + Check(kHello) + calls::StillInstalled()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFlatpak fresh;
    fresh.set("remote-info", "stdout", kHistory);
    fresh.set("update", "stdout", "flatpak: updating\n");
    fresh.set("update", "script", harness::kInstallsTheCommitGiven);
    for (const auto& [file, contents] : c.set) {
      const size_t dot = file.rfind('.');
      fresh.set(file.substr(0, dot), file.substr(dot + 1), contents);
    }
    const Outcome outcome = fresh.run(c.args, {}, harness::ShortLimitsBinary());
    EXPECT_EQ(outcome.status, c.report.empty() ? 0 : 1);
    EXPECT_EQ(outcome.out, c.out);
    if (!c.report.empty()) {
      EXPECT_THAT(outcome.err, MatchesRegex(std::string(kStamp) + c.report));
    }
    // A history query a refusal ended may not have been recorded.
    EXPECT_THAT(fresh, MadeApartFromTheHistory(c.calls));
  }
}

// A commit cut short, as people type one, is looked up in the history: a
// start of one build is that build, whole; a start of several or of none is
// refused before anything changes. A whole commit asks nothing.
TEST(ShortCommits, AreLookedUpInTheHistory) {
  const auto commit = [](const std::string& start) { return start + std::string(64 - start.size(), '0'); };
  const std::string newest = commit("876799aa"), middle = commit("8767bb"), oldest = commit("1234");
  std::string history;
  const std::vector<std::string> zeros = {commit("0a"), commit("0b"), commit("0c"), commit("0d"), commit("0e")};
  int day = 20;
  // A commit of the history that no commit can be is never matched, nor
  // shown: it holds a control.
  const std::string crafted = "8767\x1b]0;x\x07";
  for (const std::string& c :
       std::vector<std::string>{newest, middle, crafted, oldest, zeros[0], zeros[1], zeros[2], zeros[3], zeros[4]})
    history += "    Commit: " + c + "\n      Date: 2021-03-" + std::to_string(day--) + " 05:06:07 +0000\n";
  const std::string listIt = "; \"rollwise get-versions org.test.Hello\" lists them\n";
  struct Case {
    std::string given;
    std::string installs;  // empty: refused
    std::string report;
    calls::Run calls;
  };
  const calls::Run looked = ListBesideHistory(kHello);
  const Case cases[] = {
      {"876799", newest, "", looked + Update(newest, kHello) + Check(kHello)},
      {"876799AA", newest, "", looked + Update(newest, kHello) + Check(kHello)},
      {"1234", oldest, "", looked + Update(oldest, kHello) + Check(kHello)},
      // Whole, in either case: no history query at all.
      {middle, middle, "", List() + Update(middle, kHello) + Check(kHello)},
      {"8767BB" + std::string(58, '0'), middle, "", List() + Update(middle, kHello) + Check(kHello)},
      {"8767", "", "Error: 8767 starts the commits of 2 builds of org.test.Hello (" + newest + " and " + middle +
                   "): give more of it" + listIt, looked},
      {"0", "", "Error: 0 starts the commits of 5 builds of org.test.Hello (" + zeros[0] + ", " + zeros[1] + ", " +
                zeros[2] + " and 2 more): give more of it" + listIt, looked},
      {"99", "", "Error: no build in the history of org.test.Hello has a commit that starts with 99" + listIt,
       looked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "stdout", history);
    flatpak.set("update", "script", harness::kInstallsTheCommitGiven);
    const Outcome outcome = flatpak.run({"-v", c.given, "org.test.Hello"});
    if (c.installs.empty()) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, "");
      EXPECT_THAT(outcome.err, testing::AllOf(MatchesRegex(std::string(kStamp) + ".*"), testing::EndsWith(c.report)));
      EXPECT_EQ(harness::Lines(outcome.err).size(), 1u);
    } else {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.out, "Downgrading  org.test.Hello to  " + c.installs + "\nText was: \nDowngrade successful!\n");
    }
    EXPECT_THAT(flatpak, Made(c.calls));
  }
}

TEST_F(Downgrade, StopsWhenTheHistoryHoldsNoEarlierBuild) {
  // The last: the build second by date is the header's, whose commit
  // flatpak cut short and cannot give whole, so it cannot take it either.
  for (const char* history : {"", "    Commit: only\n      Date: 2021-03-06 05:06:07 +0000\n",
                              "    Commit: newest\n      Date: 2021-03-06 05:06:07 +0000\n"
                              "    Commit: \n      Date: 2021-03-05 05:06:07 +0000\n",
                              "        Commit: 33333333?\nEnd-of-life-rebase: org.test.New\n"
                              "          Date: 2021-03-05 05:06:07 +0000\n       History: \n\n"
                              "        Commit: 4444\n          Date: 2021-03-06 05:06:07 +0000\n"}) {
    SCOPED_TRACE(history);
    FakeFlatpak fresh;
    fresh.set("remote-info", "stdout", history);
    // The list beside the history ends after it, and before the report.
    fresh.set("list", "script", "sleep 0.3\ntouch \"$dir/listed\"\nanswer\n");
    const Outcome outcome = fresh.run({"-i", "org.test.Hello"});
    EXPECT_TRUE(harness::Exists(fresh.dir() + "/listed")) << "the list outlived the report";
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, MatchesRegex(std::string(kStamp) + "Error: the history of org.test.Hello holds no "
                                                                "earlier build to roll back to\n"));
    // The history query, and the installed refs listed beside it; nothing
    // more but the question for a cut commit whole, which has no answer here.
    calls::Run asked = ListBesideHistory(kHello);
    if (std::string(history).find('?') != std::string::npos) asked += calls::NewestCommit(kHello);
    EXPECT_THAT(fresh, Made(asked));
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
    flatpak.set("list", "stdout", row(std::string(name) + "/x86_64/stable", "system"));
    const Outcome outcome = flatpak.run({"-v", "oldest", "--", name});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, std::string("Downgrading  ") + name + " to  oldest\nflatpak: updating\nText was: \n"
                                                                  "Downgrade successful!\n");
    flatpak.forgetCalls();
  }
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
      {"both", "org.test.Hello", row(hello, "system") + row(hello, "user"),
       {{"info", "--show-commit", "--system", "org.test.Hello"}, {"info", "--show-commit", "--user", "org.test.Hello"}},
       {mask, {"mask", "--user", "org.test.Hello"}}},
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
      {"trailing slashes past the branch", "org.test.Hello//stable/", row(hello, "user"),
       {{"info", "--show-commit", "org.test.Hello//stable/"}}, {{"mask", "--user", "org.test.Hello//stable"}}},
      {"every part empty", "org.test.Hello///", row(hello, "user"), {{"info", "--show-commit", "org.test.Hello///"}},
       {{"mask", "--user", "org.test.Hello"}}},
      {"a full name and a slash", "org.test.Hello/x86_64/stable/", row(hello, "user"),
       {{"info", "--show-commit", "org.test.Hello/x86_64/stable/"}},
       {{"mask", "--user", "org.test.Hello/x86_64/stable"}}},
      {"a locale extension, per user", "org.test.Hello.Locale",
       row(hello, "system") + row("org.test.Hello.Locale/x86_64/stable", "user", true),
       {{"info", "--show-commit", "org.test.Hello.Locale"}}, {{"mask", "--user", "org.test.Hello.Locale"}}},
      {"an app in an installation named runtimes", "app/org.test.Hello", row(hello, "system (runtimes)"),
       {{"info", "--show-commit", "app/org.test.Hello"}}, {{"mask", "--installation=runtimes", "app/org.test.Hello"}}},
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
    flatpak.forgetCalls();
  }
}

// The list answered, but named nothing the word names: flatpak's update
// would fail on it, and the root advice after that would mislead. The word
// is refused before anything changes, with -v or without, -i or not.
TEST_F(Downgrade, RefusesWhatTheListNamesNotBeforeTheUpdate) {
  const InstallationCase cases[] = {
      {"other refs only, and names that merely start alike", "org.test.Hello",
       row("org.test.HelloWorld/x86_64/stable", "user") + row("org.test/x86_64/stable", "user"), {}, {}},
      {"nothing listed", "org.test.Hello", "", {}, {}},
      {"rows that are no rows", "org.test.Hello", "org.test.Hello\tuser\norg.test.Hello user\n\t\n", {}, {}},
      {"a branch that is not listed", "org.test.Hello//beta/", row("org.test.Hello/x86_64/stable", "user"), {}, {}},
  };
  for (const InstallationCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    flatpak.set("list", "stdout", c.listed);
    for (const Args& args : {Args{"-i", "-v", "oldest", c.word}, Args{"-v", "oldest", c.word}, Args{c.word}}) {
      flatpak.forgetCalls();
      const Outcome refused = flatpak.run(args);
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(refused.out, "");
      EXPECT_THAT(refused.err, MatchesRegex(std::string(kStamp) + "Error: " + c.word +
                                            " is not installed; \"flatpak list\" lists what is\n"));
      EXPECT_THAT(flatpak, MadeApartFromTheHistory(List()));
    }
    // The listing reads the remote's history, installed or not.
    EXPECT_EQ(flatpak.run({"get-versions", c.word}).status, 0);
  }
}

// Refs that differ in branch or arch under a word that names neither: every
// command refuses before it changes or prints anything.
TEST_F(Downgrade, RefusesAWordThatNamesSeveralInstalledRefs) {
  flatpak.set("list", "stdout",
              row("org.test.Platform/x86_64/23.08", "user", true) + row("org.test.Platform/x86_64/24.08", "system", true));
  const std::string refusal = "Error: org.test.Platform is installed in more than one branch (23.08 and 24.08): "
                              "name one, as in org.test.Platform//24.08\n";
  for (const Args& args : {Args{"get-versions", "org.test.Platform"}, Args{"org.test.Platform"},
                           Args{"-i", "org.test.Platform"}, Args{"-i", "-v", "oldest", "org.test.Platform"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    flatpak.forgetCalls();
    const Outcome outcome = flatpak.run(args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, testing::AllOf(MatchesRegex(std::string(kStamp) + ".*\n"), testing::EndsWith(refusal)));
    EXPECT_EQ(harness::Lines(outcome.err).size(), 1u);
    // The list and, without -v, the history query beside it, which the
    // refusal may end before the fake has even recorded it.
    EXPECT_THAT(flatpak, MadeApartFromTheHistory(List()));
  }
  // Named with its branch, the word names one ref in each installation.
  flatpak.forgetCalls();
  const Outcome named = flatpak.run({"-i", "-v", "oldest", "org.test.Platform//24.08"});
  EXPECT_EQ(named.status, 0) << named.err;
  const std::string branch = "org.test.Platform//24.08";
  EXPECT_THAT(flatpak, Made(List() + Update("oldest", branch) + Check(branch) + Mask(branch)));
}

// The list is local and answers long before a slow history: a word that it
// shows to name several refs, or for a rollback none, is refused as soon as
// it has answered, the history query ended unread.
TEST(EarlyRefusals, EndTheHistoryQueryOnceTheListHasAnswered) {
  struct Case {
    Args args;
    std::string listed, refusal;
  };
  const std::string twoArches = row("org.test.Hello/x86_64/stable", "system") + row("org.test.Hello/aarch64/stable", "system");
  const Case cases[] = {
      {{"get-versions", "org.test.Hello"}, twoArches,
       "Error: org.test.Hello is installed in more than one arch (aarch64 and x86_64): name one, as in "
       "org.test.Hello/x86_64/stable\n"},
      // A branch alone names both arches too.
      {{"-i", "org.test.Hello//stable"}, twoArches,
       "Error: org.test.Hello//stable is installed in more than one arch (aarch64 and x86_64): name one, as in "
       "org.test.Hello/x86_64/stable\n"},
      {{"org.test.Hello"}, row("org.test.Other/x86_64/stable", "system"),
       "Error: org.test.Hello is not installed; \"flatpak list\" lists what is\n"},
      {{"-v", "8767", "org.test.Hello"}, row("org.test.Other/x86_64/stable", "system"),
       "Error: org.test.Hello is not installed; \"flatpak list\" lists what is\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "script", "sleep 20\nanswer\n");
    flatpak.set("remote-info", "stdout", kHistory);
    flatpak.set("list", "stdout", c.listed);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = flatpak.run(c.args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, testing::EndsWith(c.refusal));
    EXPECT_THAT(flatpak, MadeApartFromTheHistory(List()));
  }
}

TEST_F(Downgrade, NamesTheInstallationWhoseCopyStayedPut) {
  // Both copies: the system one moved, the per-user one was masked and
  // stayed. Both are named, and the advice is for the one that stayed.
  flatpak.unset("update", "script");
  flatpak.set("list", "stdout", row("org.test.Hello/x86_64/stable", "system") + row("org.test.Hello/x86_64/stable", "user"));
  flatpak.set("info", "script", "case \" $* \" in *\" --user \"*) echo newest ;; *) echo oldest ;; esac\n");
  const Outcome outcome = flatpak.run({"-i", "-v", "oldest", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err,
              MatchesRegex("flatpak: progress\n" + std::string(kStamp) +
                           "Error: flatpak moved org.test.Hello to commit oldest in the system installation, but "
                           "left it at commit newest in the per-user installation; nothing was masked.\n"
                           "If it is masked against updates, lift the mask with \"flatpak mask --remove --user "
                           "org.test.Hello\" and try again.\n"));
  // The per-user masks were asked for, and none covers the app; the
  // installed refs are the ones listed before the update.
  EXPECT_THAT(flatpak, Made(List() + Update("oldest", kHello) + Check(kHello, "--system") +
                            Check(kHello, "--user") + MaskListing("--user")));
}

TEST_F(Downgrade, ChecksEachCopyAgainstWhatItsOwnInstallationAnswers) {
  // The update leaves its commit as the answer of every `info`; the
  // per-user copy answers for itself, and only that answer counts for it.
  flatpak.set("list", "stdout", row("org.test.Hello/x86_64/stable", "system") + row("org.test.Hello/x86_64/stable", "user"));
  flatpak.set("info", "script", "case \" $* \" in *\" --user \"*) echo newest ;; *) answer ;; esac\n");
  const Outcome outcome = flatpak.run({"-v", "oldest", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Downgrading  org.test.Hello to  oldest\nflatpak: updating\n");
  EXPECT_THAT(outcome.err,
              MatchesRegex("flatpak: progress\n" + std::string(kStamp) +
                           "Error: flatpak moved org.test.Hello to commit oldest in the system installation, but left "
                           "it at commit newest in the per-user installation; nothing was masked.\n"
                           "If it is masked against updates, lift the mask with \"flatpak mask --remove --user "
                           "org.test.Hello\" and try again.\n"));
}

}  // namespace

namespace {

// Copies of the app in both installations, whose update and checks a
// script decides: `info` answers per installation.
struct BothCopies : Downgrade {
  const std::string rows = row("org.test.Hello/x86_64/stable", "system") + row("org.test.Hello/x86_64/stable", "user");
  void SetUp() override {
    Downgrade::SetUp();
    flatpak.unset("update", "script");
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
  // A rollback with -i to the oldest build, the copies answering as given,
  // with only its own calls recorded.
  Outcome rollBackWith(const std::string& system, const std::string& user) {
    installed(system, user);
    flatpak.forgetCalls();
    return flatpak.run({"-i", "-v", "oldest", "org.test.Hello"});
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
      {"newest", "newest", "Error: " + harness::kNoTerminal + kRootAdvice},
      {"oldest", "FAIL", "Error: " + harness::kNoTerminal + kRootAdvice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system + " " + c.user);
    const Outcome outcome = rollBackWith(c.system, c.user);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, MatchesRegex("flatpak: progress\n" + std::string(kStamp) + c.report));
    // A copy that cannot be told is asked once more.
    calls::Run made = List() + Update("oldest", kHello) + Check(kHello, "--system") + Check(kHello, "--user");
    if (c.user == "FAIL") made += Check(kHello, "--user");
    EXPECT_THAT(flatpak, Made(made));
  }
}

TEST_F(BothCopies, NamesEveryCopyAndAdvisesOnTheMasksOfEachThatStayed) {
  struct Case {
    std::string system, user, report;
  };
  const std::string system = "\"flatpak mask --remove org.test.Hello\"";
  const std::string user = "\"flatpak mask --remove --user org.test.Hello\"";
  const Case cases[] = {
      {"newest", "newest",
       "Error: flatpak left org.test.Hello at commit newest in the system installation and the per-user "
       "installation instead of oldest; nothing was masked.\n"
       "If it is masked against updates, lift the masks with " + system + " and " + user + " and try again.\n"},
      {"middle", "newest",
       "Error: flatpak left org.test.Hello at commit middle in the system installation and at commit newest in "
       "the per-user installation instead of oldest; nothing was masked.\n"
       "If it is masked against updates, lift the masks with " + system + " and " + user + " and try again.\n"},
      {"newest", "oldest",
       "Error: flatpak moved org.test.Hello to commit oldest in the per-user installation, but left it at commit "
       "newest in the system installation; nothing was masked.\n"
       "If it is masked against updates, lift the mask with " + system + " and try again.\n"},
      // A copy that cannot be told is left out; the one that stayed is
      // reported as ever.
      {"FAIL", "newest",
       "Error: flatpak left org.test.Hello in the per-user installation at commit newest instead of oldest.\n"
       "If it is masked against updates, lift the mask with " + user + " and try again.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system + " " + c.user);
    const Outcome outcome = rollBackWith(c.system, c.user);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, MatchesRegex("flatpak: progress\n" + std::string(kStamp) + c.report));
    for (const auto& call : flatpak.calls())
      if (call.args.at(0) == "mask") {
        EXPECT_THAT(call.args, testing::Not(testing::Contains("org.test.Hello")));
      }
  }
}

TEST_F(BothCopies, ConfirmsNothingWhenNeitherTheCommitNorTheListCanBeHadAfterTheUpdate) {
  // Neither query answers once the update is over: that is "cannot tell",
  // never a copy removed, and never a rollback done.
  flatpak.set("list", "script", "[ -f \"$dir/updated\" ] && exit 1\nanswer\n");
  flatpak.set("update", "script", "touch \"$dir/updated\"\n");
  installed("FAIL", "FAIL");
  const Outcome outcome = flatpak.run({"-i", "-v", "oldest", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Downgrading  org.test.Hello to  oldest\n");
  EXPECT_THAT(outcome.err,
              MatchesRegex("flatpak: progress\n" + std::string(kStamp) +
                           "Error: flatpak could not tell which commit of org.test.Hello is installed in the system "
                           "installation and the per-user installation, so the rollback to oldest is not confirmed; "
                           "nothing was masked. \"flatpak info --show-commit --system org.test.Hello\" and "
                           "\"flatpak info --show-commit --user org.test.Hello\" show them.\n"));
  EXPECT_THAT(flatpak, Made(List() + Update("oldest", kHello) + Check(kHello, "--system") + Check(kHello, "--system") +
                            calls::StillInstalled() + Check(kHello, "--user") + Check(kHello, "--user") +
                            calls::StillInstalled()));
}

TEST_F(Downgrade, JoinsThreeInstallationsAndMoreInTheReport) {
  flatpak.unset("update", "script");
  flatpak.set("list", "stdout", row("org.test.Hello/x86_64/stable", "system") + row("org.test.Hello/x86_64/stable", "user") +
                                    row("org.test.Hello/x86_64/stable", "system (extra)") +
                                    row("org.test.Hello/x86_64/stable", "system (more)"));
  // The system copy moved, the three others stayed.
  flatpak.set("info", "script", "case \" $* \" in *\" --system \"*) echo oldest ;; *) echo newest ;; esac\n");
  const std::string others = "the per-user installation, the installation extra and the installation more";
  const Outcome stayed = flatpak.run({"-v", "oldest", "org.test.Hello"});
  EXPECT_EQ(stayed.status, 1);
  EXPECT_THAT(stayed.err, testing::HasSubstr("Error: flatpak moved org.test.Hello to commit oldest in the system "
                                             "installation, but left it at commit newest in " + others +
                                             "; nothing was masked.\nIf it is masked against updates, lift the "
                                             "masks with \"flatpak mask --remove --user org.test.Hello\", "
                                             "\"flatpak mask --remove --installation=extra org.test.Hello\" and "
                                             "\"flatpak mask --remove --installation=more org.test.Hello\" and "
                                             "try again.\n"));
  flatpak.set("update", "exit", "1");
  const Outcome failed = flatpak.run({"-v", "oldest", "org.test.Hello"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, testing::HasSubstr("Error: flatpak moved org.test.Hello to commit oldest in the system "
                                             "installation but not in " + others + "; nothing was masked.\n"));
}

TEST_F(Downgrade, ReportsACopyThatTheUpdateRemoved) {
  // An end-of-life app that flatpak replaced by its successor: gone from
  // the list after the update, and its commit can no longer be asked.
  const std::string before = row("org.test.Hello/x86_64/stable", "user");
  flatpak.set("list", "script", "[ -f \"$dir/updated\" ] || printf '%s' '" + before + "'\n");
  flatpak.set("update", "script", "touch \"$dir/updated\"\nanswer\n");
  flatpak.set("info", "exit", "1");
  const Outcome outcome = flatpak.run({"-i", "-v", "oldest", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, MatchesRegex("flatpak: progress\n" + std::string(kStamp) +
                                        "Error: flatpak removed or replaced org.test.Hello in the per-user "
                                        "installation during the update, so it is no longer installed there; "
                                        "nothing was masked.\n"));
  EXPECT_THAT(flatpak, Made(List() + Update("oldest", kHello) + Check(kHello) + Check(kHello) + calls::StillInstalled()));
}

TEST_F(Downgrade, NamesTheMasksThatKeptTheCopyInPlace) {
  flatpak.unset("update", "script");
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
      {"  org.test.Hello*\n", "flatpak mask --remove --user 'org.test.Hello*'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masks);
    flatpak.set("mask", "stdout", c.masks);
    const Outcome outcome = flatpak.run({"-v", "oldest", "org.test.Hello"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, testing::EndsWith("If it is masked against updates, lift the mask with \"" + c.removal +
                                               "\" and try again.\n"));
  }
  EXPECT_EQ(calls::Find(flatpak, "the mask listing").lcAll, "C");
}

// A mask is named for the copy it keeps, never for a copy in another
// installation: here both installations list the same pattern, which keeps
// only the system installation's runtime of the app's name.
TEST_F(Downgrade, NamesAMaskOnlyForTheCopyItKeeps) {
  flatpak.set("update", "script", "");
  flatpak.set("info", "stdout", "newest\n");
  flatpak.set("list", "stdout", row("org.test.Hello/x86_64/stable", "user") +
                                    row("org.test.Hello/x86_64/stable", "system", true));
  flatpak.set("mask", "stdout", "  runtime/org.test.Hello\n");
  const Outcome outcome = flatpak.run({"-v", "oldest", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, testing::EndsWith("lift the masks with \"flatpak mask --remove --user org.test.Hello\" and "
                                             "\"flatpak mask --remove runtime/org.test.Hello\" and try again.\n"));
}

// The shells a command is pasted into, each reading it as one line.
const std::vector<Args> kPasteShells = {
    {"/usr/bin/bash", "--norc", "--noprofile", "-c"},
    {"/usr/bin/zsh", "-f", "-c"},
    {"/usr/bin/fish", "--no-config", "-c"},
    {"/usr/bin/dash", "-c"},
};

// The command that the removal advice quotes, taken from standard error.
std::string adviceCommand(const std::string& err) {
  const std::string before = "lift the mask with \"", after = "\" and try again.\n";
  const size_t start = err.find(before), end = err.rfind(after);
  if (start == std::string::npos || end == std::string::npos || end < start) return "";
  return err.substr(start + before.size(), end - start - before.size());
}

// Installation names and mask patterns that a shell would read as code,
// had the advice left them bare or quoted them for some shells only: each
// shell, given the pasted line, runs the fake with exactly the masks to
// remove.
TEST_F(Downgrade, GivesARemovalThatEveryShellReadsBackAsTheMasks) {
  flatpak.set("update", "script", "");
  flatpak.set("info", "stdout", "newest\n");
  // A branch made of what shells take for code, so that patterns holding
  // it keep the ref.
  const std::string branch = "it's;$(echo${IFS}PWNED)`echo${IFS}PWNED`\"$HOME\\";
  struct Case {
    std::string installation;  // as the list names it
    std::string branch;
    std::string masks;
    Args removal;  // what the pasted command hands to flatpak
  };
  const Case cases[] = {
      {"system (x;echo$IFS.PWNED;#)", "stable", "  org.test.Hello\n",
       {"mask", "--remove", "--installation=x;echo$IFS.PWNED;#", "org.test.Hello"}},
      {"system (x$(echo${IFS}PWNED))", "stable", "  org.test.*\n",
       {"mask", "--remove", "--installation=x$(echo${IFS}PWNED)", "org.test.*"}},
      {"system (x`echo${IFS}PWNED`\\)", "stable", "  org.test.Hello\n",
       {"mask", "--remove", "--installation=x`echo${IFS}PWNED`\\", "org.test.Hello"}},
      {"system (x$HOME)", "stable", "  org.test.Hello\n",
       {"mask", "--remove", "--installation=x$HOME", "org.test.Hello"}},
      // Patterns that flatpak refuses to set keep nothing, and are not named;
      // nor is one whose `*` would have to take what no ref holds.
      {"user", branch, "  org.test.Hello//*\\\n  org.test.Hello//" + branch + "\n  org.test.*\n  =org.x\n  org.test.Hello//*\n",
       {"mask", "--remove", "--user", "org.test.*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installation + " " + c.branch);
    flatpak.set("list", "stdout", row("org.test.Hello/x86_64/" + c.branch, c.installation));
    flatpak.set("mask", "stdout", c.masks);
    const std::string command = adviceCommand(flatpak.run({"-v", "oldest", "org.test.Hello"}).err);
    ASSERT_THAT(command, testing::StartsWith("flatpak mask --remove "));
    for (Args shell : kPasteShells) {
      SCOPED_TRACE(shell.front());
      shell.push_back(command);
      const Outcome pasted = harness::RunInFiles(shell, {"PATH=" + flatpak.dir() + "/bin:/usr/bin:/bin"});
      EXPECT_EQ(pasted.status, 0) << pasted.err;
      EXPECT_EQ(flatpak.calls().back().args, c.removal);
    }
  }
}

// Whether the text holds a byte a terminal may obey, but the newline: a
// C0 control, DEL, or a C1 control raw or in UTF-8.
bool holdsControl(const std::string& text) {
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f)) return true;
  }
  return false;
}

// What flatpak lists can hold controls: the report shows each such name,
// pattern or commit escaped, and names the masks in words, since no pasted
// line can carry them.
TEST_F(Downgrade, ShowsWhatFlatpakListedEscapedAndNeverAsControls) {
  flatpak.set("update", "script", "");
  struct Case {
    std::string installation;
    std::string branch;
    std::string masks;
    std::string installed;  // what `info --show-commit` answers
    std::string report;     // the end of standard error
  };
  const Case cases[] = {
      {"system (x\x1b]0;PWNED\x07)", "stable", "  org.test.Hello\n", "newest\n",
       "Error: flatpak left org.test.Hello in the installation \"x\\x1b]0;PWNED\\a\" at commit newest instead of "
       "oldest.\nIf it is masked against updates, lift the mask with \"flatpak mask --remove\" on the mask "
       "\"org.test.Hello\" of the installation \"x\\x1b]0;PWNED\\a\" and try again.\n"},
      {"system (x\xc2\x9b" "2J\r)", "stable", "  org.test.Hello\n", "newest\n",
       "Error: flatpak left org.test.Hello in the installation \"x\\u009b2J\\r\" at commit newest instead of "
       "oldest.\nIf it is masked against updates, lift the mask with \"flatpak mask --remove\" on the mask "
       "\"org.test.Hello\" of the installation \"x\\u009b2J\\r\" and try again.\n"},
      // A pattern holding a control is one flatpak refuses to set: it keeps
      // nothing, and only the one that does is named.
      {"user", "b\x1b[2J", "  org.test.Hello//b\x1b[2J\n  org.test.*\n", "newest\n",
       "Error: flatpak left org.test.Hello in the per-user installation at commit newest instead of oldest.\n"
       "If it is masked against updates, lift the mask with \"flatpak mask --remove --user 'org.test.*'\" and "
       "try again.\n"},
      {"user", "stable", "", "old\x1b]0;PWNED\x07\x9b" "2J\n",
       "Error: flatpak left org.test.Hello in the per-user installation at commit \"old\\x1b]0;PWNED\\a\\x9b2J\" "
       "instead of oldest.\nIf it is masked against updates, lift the mask with \"flatpak mask --remove --user "
       "org.test.Hello\" and try again.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installation + " " + c.branch);
    flatpak.set("list", "stdout", row("org.test.Hello/x86_64/" + c.branch, c.installation));
    flatpak.set("mask", "stdout", c.masks);
    flatpak.set("info", "stdout", c.installed);
    const Outcome outcome = flatpak.run({"-v", "oldest", "org.test.Hello"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, testing::EndsWith(c.report));
    EXPECT_FALSE(holdsControl(outcome.err)) << outcome.err;
  }
}

}  // namespace

namespace {

// flatpak's list can fail while the history is read beside it; asked once
// more on its own it answers, and the mask goes where the copy is, never
// to flatpak's choice of installation.
TEST_F(Downgrade, AsksAListThatFailedBesideTheHistoryOnceMore) {
  flatpak.set("list", "stdout", row("org.test.Hello/x86_64/stable", "user"));
  flatpak.set("list", "script", "[ -e \"$dir/listed\" ] || { touch \"$dir/listed\"; exit 1; }\nanswer\n");
  const Outcome outcome = flatpak.run({"-i", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(flatpak, Made(ListBesideHistory(kHello) + List() + Update("middle", kHello) + Check(kHello) +
                            Mask(kHello, "--user")));
}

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
    fake.set("remote-info", "script", "sleep 0.5\nanswer\ntouch \"$dir/history.done\"\n");
    fake.set("list", "stdout", row(hello, "system") + row(hello, "user"));
    fake.set("list", "script", "[ -e \"$dir/history.done\" ] && echo after >> \"$dir/list.when\" || "
                               "echo before >> \"$dir/list.when\"\nanswer\n");
    if (c.installed.empty())
      fake.set("update", "script", harness::kInstallsTheCommitGiven);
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
