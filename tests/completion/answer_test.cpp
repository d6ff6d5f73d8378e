// SPDX-License-Identifier: MIT
// rollwise's own completion answers, asked the way every script asks them
// (and the only way PowerShell's is checked here, as PowerShell cannot be
// installed): the installed applications and their commits from the real
// flatpak, and what happens when flatpak fails, hangs or is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "support/calls.h"
#include "support/colliding_ids.h"
#include "support/harness.h"
#include "support/sandbox.h"
#include "support/short_limits.h"

namespace {

using harness::FakeFlatpak;
using harness::Outcome;
using testing::HasSubstr;

const std::string kEnd = ":end\n";
const std::string kCommands =
    "completion\tGenerate the autocompletion script for the specified shell\n"
    "get-versions\tGet the versions of a flatpak by package name as commit hashes.\n"
    "help\tHelp about any command\n";

std::vector<std::string> request(std::vector<std::string> words, bool descriptions = true) {
  words.insert(words.begin(), descriptions ? "__complete" : "__completeNoDesc");
  return words;
}

// An answer that the scripts take: status 0, nothing on standard error.
void expectAnswer(const Outcome& outcome, const std::string& candidates) {
  EXPECT_EQ(outcome.status, 0) << outcome.error;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, candidates + kEnd);
}

class RealFlatpak : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = sandbox.make(3); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(sandbox.commits().size(), 3u);
  }

  Outcome ask(const std::vector<std::string>& words, bool descriptions = true) const {
    std::vector<std::string> argv = {"rollwise"};
    for (const std::string& word : request(words, descriptions)) argv.push_back(word);
    return sandbox.run(argv);
  }

  std::string commits(const std::string& prefix, bool descriptions) const {
    std::string lines;
    const std::vector<std::string>& ids = sandbox.commits();
    for (size_t i = 0; i < ids.size(); ++i) {
      const std::string n = std::to_string(ids.size() - i);
      lines += prefix + ids[i];
      if (descriptions) lines += "\t2021-01-01 0" + n + ":0" + n + ":0" + n;
      lines += "\n";
    }
    return lines;
  }

  harness::Sandbox sandbox;
};

TEST_F(RealFlatpak, OffersTheInstalledAppsAndRuntimesWhereAnIdentifierGoes) {
  const std::string refs = "org.test.Hello\norg.test.Platform\n";
  expectAnswer(ask({""}), kCommands + refs);
  expectAnswer(ask({"org."}), refs);
  expectAnswer(ask({"get-versions", ""}), refs);
  expectAnswer(ask({"-i", ""}), kCommands + refs);
  // With "//", each branch installed.
  expectAnswer(ask({"org.test.Platform//"}), "org.test.Platform//stable\n");
  expectAnswer(ask({"org.test.Hello//s"}), "org.test.Hello//stable\n");
  expectAnswer(ask({"get-versions", "org.test.H//"}), "");
  // An identifier and a slash is no ref any candidate continues.
  expectAnswer(ask({"org.test.Hello/"}), "");
  // The commits of a ref named with its branch.
  expectAnswer(ask({"org.test.Hello//stable", "-v", ""}), commits("", true));
  // The identifier is given already: there is nothing more to offer.
  expectAnswer(ask({"org.test.Hello", ""}), "");
  expectAnswer(ask({"get-versions", "org.test.Hello", ""}), "");
}

TEST_F(RealFlatpak, OffersTheCommitsNewestFirstWithTheirDates) {
  struct Case {
    std::vector<std::string> words;
    std::string prefix;
  };
  const Case cases[] = {
      {{"org.test.Hello", "-v", ""}, ""},
      {{"org.test.Hello", "--version", ""}, ""},
      {{"org.test.Hello", "--version="}, "--version="},
      {{"-i", "org.test.Hello", "-iv", ""}, ""},
      {{"org.test.Hello", "-i", "--version", ""}, ""},
      {{"org.test.Hello", "-iv"}, "-iv"},
      {{"org.test.Hello", "-v="}, "-v="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    expectAnswer(ask(c.words), commits(c.prefix, true));
    expectAnswer(ask(c.words, false), commits(c.prefix, false));
  }
  const std::string& middle = sandbox.commits()[1];
  expectAnswer(ask({"org.test.Hello", "-v", middle.substr(0, 20)}), middle + "\t2021-01-01 02:02:02\n");
  expectAnswer(ask({"org.test.Hello", "-v" + middle.substr(0, 20)}), "-v" + middle + "\t2021-01-01 02:02:02\n");
}

TEST_F(RealFlatpak, OffersNoCommitsWithoutAnInstalledApplication) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"-v", ""}, {"org.test.Missing", "-v", ""}, {"a", "b", "-v", ""}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    expectAnswer(ask(words), "");
  }
}

TEST_F(RealFlatpak, OffersTheApplicationsOfTheUserInstallationOnce) {
  // The same application from a second remote into the user installation:
  // flatpak lists it once for each installation.
  if (sandbox.defaultInstallation() != harness::Installation::System)
    GTEST_SKIP() << "needs root: the app goes into the system installation as well as the user's";
  std::string system;
  for (const std::string& entry : sandbox.env())
    if (entry.rfind("FLATPAK_SYSTEM_DIR=", 0) == 0) system = entry.substr(entry.find('=') + 1);
  ASSERT_FALSE(system.empty());
  const std::string repo = "file://" + system.substr(0, system.rfind('/')) + "/repo";
  ASSERT_EQ(sandbox.run({"flatpak", "remote-add", "--user", "--no-gpg-verify", "mine", repo}).status, 0);
  ASSERT_EQ(sandbox.run({"flatpak", "install", "--user", "-y", "--noninteractive", "mine", "org.test.Hello"}).status, 0);
  expectAnswer(ask({"org.test"}), "org.test.Hello\norg.test.Platform\n");
  // With the system's copy gone, the user's alone still counts.
  ASSERT_EQ(sandbox.run({"flatpak", "uninstall", "--system", "-y", "--noninteractive", "org.test.Hello"}).status, 0);
  ASSERT_EQ(sandbox.run({"flatpak", "list", "--app", "--columns=application"}).out, "org.test.Hello\n");
  expectAnswer(ask({"org.test.H"}), "org.test.Hello\n");
}

// -- A fake flatpak --------------------------------------------------------

const std::string kHistory =
    "    Commit: aaaa\n   Subject: oldest\n      Date: 2021-01-01 10:00:00 +0000\n\n"
    "    Commit: cccc\n   Subject: newest\n      Date: 2021-01-03 08:00:00 +0200\n\n"
    // 09:00 UTC on the first: between the two, though it reads later than aaaa's.
    "    Commit: bbbb\n   Subject: middle\n      Date: 2021-01-01 12:00:00 +0300\n";

TEST(FakeFlatpak, SortsTheHistoryByInstantAndShowsEachDateInItsOwnOffset) {
  FakeFlatpak fake;
  fake.set("remote-info", "stdout", kHistory);
  expectAnswer(fake.run(request({"app", "-v", ""})),
               "cccc\t2021-01-03 08:00:00\naaaa\t2021-01-01 10:00:00\nbbbb\t2021-01-01 12:00:00\n");
}

// A history of 300 builds comes in more than one read of the pipe (16 KiB
// and more): every commit of it is offered, newest first.
TEST(FakeFlatpak, OffersEveryCommitOfAHistoryLongerThanOneRead) {
  constexpr int kBuilds = 300;
  std::string history, expected;
  for (int build = 0; build < kBuilds; ++build) {
    char commit[65], date[32];
    std::snprintf(commit, sizeof commit, "%064x", build);
    const int second = build * 61;
    std::snprintf(date, sizeof date, "2021-01-01 %02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
    history += "    Commit: " + std::string(commit) + "\n   Subject: build " + std::to_string(build) +
               "\n      Date: " + date + " +0000\n\n";
    expected.insert(0, std::string(commit) + "\t" + date + "\n");
  }
  ASSERT_GT(history.size(), 16u << 10);
  FakeFlatpak fake;
  fake.set("remote-info", "stdout", history);
  expectAnswer(fake.run(request({"app", "-v", ""})), expected);
  EXPECT_EQ(harness::Lines(fake.run(request({"app", "-v", ""}, false)).out).size(), kBuilds + 1u);
}

// A machine that lists a hundred thousand refs gets every one of them
// offered, all within the list's time limit (the whole request, not the
// query alone): ids of one row each, and one id in as many branches.
TEST(FakeFlatpak, OffersAHundredThousandInstalledRefsWithinTheListsLimit) {
  constexpr size_t kRows = 100'000;
  struct Listing {
    std::string what;
    std::string typed;
    std::function<std::string(size_t)> row;  // the ref of row N
    std::function<std::string(size_t)> word;  // the word offered for it
  };
  const Listing listings[] = {
      {"one ref an id", "", [](size_t n) { return "org.test.App" + std::to_string(n) + "/x86_64/stable"; },
       [](size_t n) { return "org.test.App" + std::to_string(n); }},
      {"one id in every branch", "org.test.App//",
       [](size_t n) { return "org.test.App/x86_64/b" + std::to_string(n); },
       [](size_t n) { return "org.test.App//b" + std::to_string(n); }},
  };
  for (const Listing& listing : listings) {
    SCOPED_TRACE(listing.what);
    std::string rows;
    std::vector<std::string> words;
    for (size_t n = 0; n < kRows; ++n) {
      rows += listing.row(n) + "\tuser\tuser,current\n";
      words.push_back(listing.word(n));
    }
    // The branches of one id come in their order, the ids in the list's.
    if (!listing.typed.empty()) std::sort(words.begin(), words.end());
    std::string offered;
    for (const std::string& word : words) offered += word + "\n";
    FakeFlatpak fake;
    fake.set("list", "stdout", rows);
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = fake.run(request({"get-versions", listing.typed}));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome.out.size(), offered.size() + kEnd.size());
    EXPECT_TRUE(outcome.out == offered + kEnd) << "not every ref is offered, or not in the list's order";
    EXPECT_LT(took, std::chrono::seconds(2));
  }
}

TEST(FakeFlatpak, LeavesOutWhatItCannotAsk) {
  struct Failure {
    std::string what;
    std::vector<std::pair<std::string, std::string>> files;  // for both subcommands
    calls::Run calls;  // a failed history query is followed by the installations query, a killed one not
  };
  // The identifiers, the identifiers of get-versions, then the commits.
  const calls::Run asked = calls::List() + calls::List() + calls::History("app");
  const Failure failures[] = {
      {"an error", {{"stderr", "error: flatpak blew up\n"}, {"stdout", "org.test.Leaked\n" + kHistory}, {"exit", "1"}},
       asked + calls::List()},
      {"a signal", {{"stdout", "org.test.Leaked\n" + kHistory}, {"signal", "KILL"}}, asked},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.what);
    FakeFlatpak fake;
    for (const auto& [what, contents] : failure.files) {
      fake.set("list", what, contents);
      fake.set("remote-info", what, contents);
    }
    expectAnswer(fake.run(request({""})), kCommands);
    expectAnswer(fake.run(request({"get-versions", ""})), "");
    expectAnswer(fake.run(request({"app", "-v", ""})), "");
    EXPECT_THAT(fake, calls::Made(failure.calls));
  }
}

TEST(FakeFlatpak, DropsListedLinesThatCouldUpsetTheTerminal) {
  FakeFlatpak fake;
  std::string rows;
  for (const std::string id : {"org.a.One", "\x1b]0;title\x07org.evil", "org.b.Two", "org.a.One",
                               // C1 controls, raw (as a terminal in 8-bit mode obeys them) and in
                               // UTF-8; other bytes above 0x7f stay.
                               "org.c\x9d" "2;title\x9c", "org.d\xc2\x9b" "2J", "org.e\x80", "org.f\xc2\x9f",
                               // Nor anything else beyond printable ASCII, which some
                               // shell's line editor would change.
                               "org.caf\xc3\xa9", "org.g\ue027", "org.h\tx"})
    rows += id + "/x86_64/stable\tuser\tuser,current\n";
  fake.set("list", "stdout", rows);
  expectAnswer(fake.run(request({"get-versions", ""})), "org.a.One\norg.b.Two\n");
}

TEST(FakeFlatpak, AnswersWithoutAFlatpakOnThePath) {
  std::vector<std::string> argv = {harness::RollwiseBinary()};
  for (const std::string& word : request({""})) argv.push_back(word);
  expectAnswer(harness::RunInFiles(argv, {"PATH=/nonexistent"}), kCommands);
  argv = {harness::RollwiseBinary()};
  for (const std::string& word : request({"app", "--version="})) argv.push_back(word);
  expectAnswer(harness::RunInFiles(argv, {"PATH=/nonexistent"}), "");
}

// A query that never ends is killed: the listing after its limit, the
// history (which may go to the network) after its longer one; here the
// short limits of rollwise_short_limits.
TEST(FakeFlatpak, GivesUpOnAQueryThatHangs) {
  struct Hang {
    std::vector<std::string> words;
    std::string answer;
    std::chrono::milliseconds limit;
    calls::Run calls;
  };
  const Hang hangs[] = {
      {{""}, kCommands, harness::kShortListLimit, calls::List()},
      {{"app", "-v", ""}, "", harness::kShortHistoryLimit, calls::History("app")},
  };
  for (const Hang& hang : hangs) {
    SCOPED_TRACE(testing::PrintToString(hang.words));
    FakeFlatpak fake;
    fake.set("list", "script", "exec sleep 60\n");
    fake.set("remote-info", "script", "exec sleep 60\n");
    const auto started = std::chrono::steady_clock::now();
    expectAnswer(fake.run(request(hang.words), {}, harness::ShortLimitsBinary()), hang.answer);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, hang.limit);
    EXPECT_LT(took, hang.limit + std::chrono::seconds(3));
    EXPECT_THAT(fake, calls::Made(hang.calls));
  }
}

// The history's limit bounds the whole request: a history that comes back
// just before it, too long to read and answer in what is left, is given
// up on, and so is one made to collide in an unkeyed table (the most that
// a completion captures: 290k commits solved to share one value of the
// standard library's string hash). The answer is empty or the closing
// line alone: nothing either way.
TEST(FakeFlatpak, GivesUpOnAHistoryThatCannotBeReadInTheTimeLeft) {
  const std::string history = harness::HistoryOf(harness::CollidingIds(290'000, 16));
  ASSERT_LT(history.size(), 16u << 20) << "the completion would not capture it";
  FakeFlatpak fake;
  fake.set("remote-info", "stdout", history);
  fake.set("remote-info", "script", "answer\nsleep 4.9\n");
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = fake.run(request({"app", "-v", ""}));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(outcome.status, 0) << outcome.error;
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(outcome.out.empty() || outcome.out == kEnd) << "the answer has " << outcome.out.size() << " bytes";
  EXPECT_LT(took, std::chrono::seconds(5) + std::chrono::seconds(3));
}

// Whatever is typed, completing it only ever lists the applications or
// reads a history, with nothing to read and nowhere to speak.
TEST(FakeFlatpak, RunsOnlyTheTwoQueriesAndNothingOnTheTerminal) {
  const std::vector<std::string> lines[] = {
      {""},
      {"org.test.Hello", ""},
      {"org.test.Hello", "-v", ""},
      {"-i", "org.test.Hello", "--version=abc", ""},
      {"--version", "abc", "org.test.Hello", ""},
      {"org.test.Hello", "--version=", ""},
      {"org.test.Hello", "--version=b"},
      {"get-versions", "org.test.Hello", ""},
      {"get-versions", "org.test.Hello", "-v", ""},
      {"-", "-v", ""},
      {"--", "-i", "-v", ""},
      {"help", "org.test.Hello", ""},
      {"completion", "bash", ""},
      {"-h", ""},
  };
  FakeFlatpak fake;
  fake.set("remote-info", "stdout", kHistory);
  fake.set("list", "stdout", "org.test.Hello/x86_64/stable\tuser\tuser,current\n");
  for (const std::vector<std::string>& words : lines) {
    SCOPED_TRACE(testing::PrintToString(words));
    const Outcome outcome = fake.run(request(words));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_THAT(outcome.out, testing::EndsWith(kEnd));
  }
  const std::vector<std::string> list = {"list", "--all", "--columns=ref,installation,options"};
  const std::vector<std::string> history = {"remote-info", "--log", "flathub", "org.test.Hello"};
  int histories = 0;
  for (const FakeFlatpak::Call& call : fake.calls()) {
    SCOPED_TRACE(testing::PrintToString(call.args));
    EXPECT_THAT(call.args, testing::AnyOf(list, history));
    histories += call.args == history;
    EXPECT_EQ(call.in, "null");
    EXPECT_EQ(call.out, "pipe");
    EXPECT_EQ(call.err, "null");
  }
  EXPECT_EQ(histories, 2);
}

TEST(PowerShellScript, AsksTheRequestCommandForTheProgramByItsName) {
  for (const bool descriptions : {true, false}) {
    std::vector<std::string> argv = {harness::RollwiseBinary(), "completion", "powershell"};
    if (!descriptions) argv.push_back("--no-descriptions");
    const Outcome script = harness::RunInFiles(argv, {});
    ASSERT_EQ(script.status, 0);
    EXPECT_THAT(script.out, HasSubstr("Register-ArgumentCompleter -Native -CommandName 'rollwise'"));
    EXPECT_THAT(script.out, HasSubstr("Get-Command -Name 'rollwise' -CommandType Application"));
    EXPECT_THAT(script.out,
                HasSubstr(std::string("& $program ") + (descriptions ? "__completePowerShell " : "__completePowerShellNoDesc ") +
                          "@words $current"));
    EXPECT_THAT(script.out, HasSubstr("':end'"));
  }
}

}  // namespace
