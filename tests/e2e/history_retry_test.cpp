// SPDX-License-Identifier: MIT
// A history query that flatpak cannot answer: "flathub" configured in more
// than one installation, which it cannot choose between off a terminal, or a
// runtime given without its branch, of which the remote holds several. It is
// asked once more, of the first installation that holds the ref, for the ref
// in full when the installed refs all have one branch. With a fake flatpak:
// the command lines, which failure is reported, and what is never repeated.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "e2e/texts.h"
#include "support/calls.h"
#include "support/harness.h"

namespace {

using calls::History;
using calls::ListBesideHistory;
using calls::Made;
using harness::FakeFlatpak;
using harness::Outcome;
using testing::MatchesRegex;
using Args = std::vector<std::string>;

constexpr const char* kHistory =
    "    Commit: eeee01\\n      Date: 2021-03-06 05:06:07 +0000\\n"
    "    Commit: dddd02\\n      Date: 2021-03-05 05:06:07 +0000\\n";

// A remote-info that fails unless it is asked of one installation, as
// flatpak does with the remote in both; `asked` is what it does then. The
// history is printed with printf, so its newlines are written as \n.
std::string ambiguousRemote(const std::string& asked) {
  return std::string("case \" $* \" in\n") +
         "  *\" --system \"*|*\" --user \"*|*\" --installation=\"*) " + asked + " ;;\n" +
         "  *) echo \"error: No remote chosen to resolve 'flathub' which exists in multiple installations\" >&2;"
         " exit 1 ;;\n"
         "esac\n";
}

constexpr const char* kHello = "org.test.Hello";
constexpr const char* kHelloInFull = "org.test.Hello/x86_64/stable";

TEST(HistoryRetry, AsksTheFirstInstallationThatHoldsTheApp) {
  struct Case {
    const char* installations;
    std::string option;
  };
  for (const Case& c : {Case{"org.test.Hello/x86_64/stable\tuser\norg.test.Hello/x86_64/stable\tsystem\n", "--user"},
                        Case{"org.other.App/x86_64/stable\tuser\norg.test.Hello/x86_64/stable\tsystem\n", "--system"},
                        Case{"org.test.Hello/x86_64/stable\tsystem (extra)\n", "--installation=extra"}}) {
    SCOPED_TRACE(c.option);
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "script", ambiguousRemote(std::string("printf '") + kHistory + "'"));
    flatpak.set("list", "stdout", c.installations);
    const Outcome outcome = flatpak.run({"get-versions", "org.test.Hello"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "Date: 2021-03-06 05:06:07 Version: eeee01\nDate: 2021-03-05 05:06:07 Version: dddd02\n");
    EXPECT_THAT(flatpak, Made(ListBesideHistory(kHello) + History(kHelloInFull, c.option)));
    // Both queries read the history by its English labels.
    EXPECT_EQ(calls::Find(flatpak, "the history", 0).lcAll, "C");
    EXPECT_EQ(calls::Find(flatpak, "the history", 1).lcAll, "C");
  }
}

// What the first asking read before it failed is no part of the answer:
// the listing holds the second asking's builds alone.
TEST(HistoryRetry, KeepsNothingOfWhatTheFirstAskingRead) {
  FakeFlatpak flatpak;
  // The first asking writes a build of its own before it fails.
  flatpak.set("remote-info", "script",
              std::string("case \" $* \" in\n") + "  *\" --user \"*) printf '" + kHistory + "' ;;\n" +
                  "  *) printf '    Commit: stale\\n      Date: 2021-03-07 05:06:07 +0000\\n'; exit 1 ;;\nesac\n");
  flatpak.set("list", "stdout", "org.test.Hello/x86_64/stable\tuser\n");
  const Outcome outcome = flatpak.run({"get-versions", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "Date: 2021-03-06 05:06:07 Version: eeee01\nDate: 2021-03-05 05:06:07 Version: dddd02\n");
}

// Completion lists no installed refs of its own before the history, so with
// the app installed for two arches it meets no refusal: the history asked
// again of the first copy's installation is asked for the word as typed,
// never in that copy's arch.
TEST(HistoryRetry, AsksAgainAsTypedWhereTheCopiesDifferInArch) {
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "script", ambiguousRemote(std::string("printf '") + kHistory + "'"));
  flatpak.set("list", "stdout",
              "org.test.Hello/x86_64/stable\tsystem\tsystem,current\norg.test.Hello/aarch64/stable\tuser\tuser,current\n");
  const Outcome outcome = flatpak.run({"__complete", "org.test.Hello", "-v", ""});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(outcome.out, testing::HasSubstr("eeee01\t2021-03-06 05:06:07\n"));
  EXPECT_THAT(flatpak, Made(ListBesideHistory(kHello) + History(kHello, "--system")));
}

TEST(HistoryRetry, AsksForWhatTheWordNamesOfTheInstallationThatHoldsIt) {
  // "flathub" in both installations, and words that name an arch or a
  // branch: the second query keeps what the word named.
  const std::string twoArches = "org.test.Platform/x86_64/24.08\tuser\tuser,runtime\n"
                                "org.test.Platform/i386/24.08\tsystem\tsystem,runtime\n";
  struct Case {
    std::string word;
    std::string installed;
    calls::Run second;
  };
  const Case cases[] = {
      {"org.test.Hello/x86_64", "org.test.Hello/x86_64/stable\tuser\n", History(kHelloInFull, "--user")},
      {"org.test.Hello//stable", "org.test.Hello/x86_64/stable\tsystem\n",
       History("org.test.Hello//stable", "--system")},
      // Two arches installed: each is asked as its own, where it is.
      {"org.test.Platform/i386", twoArches, History("org.test.Platform/i386/24.08", "--system")},
      {"org.test.Platform/x86_64", twoArches, History("org.test.Platform/x86_64/24.08", "--user")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "script", ambiguousRemote(std::string("printf '") + kHistory + "'"));
    flatpak.set("list", "stdout", c.installed);
    const Outcome outcome = flatpak.run({"get-versions", c.word});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(harness::Lines(outcome.out).size(), 2u);
    EXPECT_THAT(flatpak, Made(ListBesideHistory(c.word) + c.second));
  }
}

// The newest commit cut short in the header of the history asked again: its
// whole is asked of the same installation, for the same ref.
TEST(HistoryRetry, AsksForACutCommitWholeWhereTheHistoryWasRead) {
  FakeFlatpak flatpak;
  const std::string cut =
      "        Commit: 33333333?\\nEnd-of-life-rebase: org.test.New\\n          Date: 2021-03-06 05:06:07 +0000\\n"
      "       History: \\n\\n        Commit: 2222\\n          Date: 2021-03-05 05:06:07 +0000\\n";
  flatpak.set("remote-info", "script",
              ambiguousRemote("case \" $* \" in *\" --show-commit \"*) echo 333333334444 ;; *) printf '" + cut +
                              "' ;; esac"));
  flatpak.set("list", "stdout", "org.test.Hello/x86_64/stable\tuser\n");
  const Outcome outcome = flatpak.run({"get-versions", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "Date: 2021-03-06 05:06:07 Version: 333333334444\nDate: 2021-03-05 05:06:07 Version: 2222\n");
  EXPECT_THAT(flatpak, Made(ListBesideHistory(kHello) + History(kHelloInFull, "--user") +
                            calls::NewestCommit(kHelloInFull, "--user")));
}

TEST(HistoryRetry, ServesTheRollbackAndTheCompletionAlike) {
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "script", ambiguousRemote(std::string("printf '") + kHistory + "'"));
  flatpak.set("list", "stdout", "org.test.Hello/x86_64/stable\tuser\n");
  flatpak.set("info", "stdout", "dddd02\n");
  const Outcome downgrade = flatpak.run({"org.test.Hello"});
  EXPECT_EQ(downgrade.status, 0) << downgrade.err;
  EXPECT_THAT(downgrade.out, testing::StartsWith("Downgrading  org.test.Hello to  dddd02\n"));

  const Outcome completion = flatpak.run({"__complete", "org.test.Hello", "-v", ""});
  EXPECT_EQ(completion.status, 0);
  EXPECT_THAT(completion.out, testing::HasSubstr("eeee01\t2021-03-06 05:06:07\ndddd02\t2021-03-05 05:06:07\n"));
}

TEST(HistoryRetry, AsksForTheBranchInstalledWhenTheRemoteHoldsSeveral) {
  struct Case {
    const char* name;
    std::string word;
    std::string installed;
    std::string second;  // the ref the second query asks for
    calls::In in;        // and of which installation
  };
  const std::string platform = "org.test.Platform/x86_64/24.08\tuser\tuser,runtime\n";
  const Case cases[] = {
      {"a runtime with one branch installed", "org.test.Platform", platform, "org.test.Platform/x86_64/24.08",
       "--user"},
      {"its extension", "org.test.Platform.GL.default",
       platform + "org.test.Platform.GL.default/x86_64/24.08\tsystem\tsystem,runtime\n",
       "org.test.Platform.GL.default/x86_64/24.08", "--system"},
      {"the same branch in two installations", "org.test.Platform",
       "org.test.Platform/x86_64/24.08\tsystem\tsystem,runtime\n" + platform, "org.test.Platform/x86_64/24.08",
       "--system"},
      // A word that names two of them is refused once the list shows it,
      // and asked nothing more.
      {"two branches installed", "org.test.Platform",
       platform + "org.test.Platform/x86_64/23.08\tuser\tuser,runtime\n", "", ""},
      // Nothing installed that the word names: the same query, alone.
      {"an app of that name only", "runtime/org.test.Platform", "org.test.Platform/x86_64/24.08\tuser\tuser,current\n",
       "runtime/org.test.Platform", ""},
      // The kind the user named stays in front of the ref asked again, so
      // that no part of a row of the list can make the word an option.
      {"a runtime named as one", "runtime/org.test.Platform", platform, "runtime/org.test.Platform/x86_64/24.08",
       "--user"},
      {"an app whose id begins with a dash", "app/--help", "--help/x86_64/stable\tuser\tuser,current\n",
       "app/--help/x86_64/stable", "--user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFlatpak flatpak;
    // As the remote does with several branches: only a name with its
    // branch has a history.
    flatpak.set("remote-info", "script",
                std::string("case \"$*\" in\n") + "  */*/*|*//*) printf '" + kHistory + "' ;;\n" +
                    "  *) echo 'error: Multiple branches available' >&2; exit 1 ;;\nesac\n");
    flatpak.set("list", "stdout", c.installed);
    const Outcome outcome = flatpak.run({"get-versions", c.word});
    if (c.second.empty()) {
      // Refused as soon as the list has answered, perhaps before the fake
      // recorded the first query: nothing else is asked.
      EXPECT_THAT(flatpak, calls::MadeApartFromTheHistory(calls::List()));
    } else {
      EXPECT_THAT(flatpak, Made(ListBesideHistory(c.word) + History(c.second, c.in)));
    }
    const std::string& asked = c.second;
    // As the script above reads it.
    const bool answered = std::count(asked.begin(), asked.end(), '/') >= 2;
    EXPECT_EQ(outcome.status, answered ? 0 : 1) << outcome.err;
    if (answered) {
      EXPECT_EQ(harness::Lines(outcome.out).size(), 2u);
    }
  }
}

struct FailureCase {
  const char* name;
  std::string firstFailure;   // what the first query does (a script)
  std::string secondAsked;    // what the query asked of one installation does
  std::string installations;  // the list's output; "FAIL" when the list fails
  std::string report;
  calls::Run calls;
};

TEST(HistoryRetry, ReportsTheFirstFailureWhenNoSecondQueryHelps) {
  const calls::Run first = ListBesideHistory(kHello);
  const FailureCase cases[] = {
      {"both fail", "exit 1", "exit 2", "org.test.Hello/x86_64/stable\tuser\n", "exit status 1",
       first + History(kHelloInFull, "--user")},
      // Where no installation holds the app, or the list cannot say, the
      // query is asked once more as it was, alone.
      {"no installation holds the app", "exit 1", "exit 0", "org.other.App/x86_64/stable\tuser\n", "exit status 1",
       first + History(kHello)},
      // A list that fails beside the history query is asked once more on
      // its own, too.
      {"the installations query fails", "exit 1", "exit 0", "FAIL", "exit status 1",
       first + calls::List() + History(kHello)},
      {"the first query is ended by a signal", "kill -s TERM $$", "exit 0", "org.test.Hello/x86_64/stable\tuser\n",
       "signal: terminated", first},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "script",
                "case \" $* \" in *\" --user \"*) " + c.secondAsked + " ;; *) " + c.firstFailure + " ;; esac\n");
    if (c.installations == "FAIL")
      flatpak.set("list", "exit", "1");
    else
      flatpak.set("list", "stdout", c.installations);
    // A rollback of what the list shows is not installed is refused before
    // anything is asked again.
    const bool notInstalled = c.installations.find("org.test.Hello") == std::string::npos && c.installations != "FAIL";
    for (const Args& args : {Args{"get-versions", "org.test.Hello"}, Args{"org.test.Hello"}}) {
      SCOPED_TRACE(args.front());
      if (notInstalled && args.size() == 1) continue;
      flatpak.forgetCalls();
      const Outcome outcome = flatpak.run(args);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, "");
      EXPECT_THAT(outcome.err, MatchesRegex(std::string(texts::kStamp) + c.report + "\n"));
      // Both list the installed refs beside the history query, once, and
      // the retry takes them from there: the same calls, the list's
      // whenever it started.
      EXPECT_THAT(flatpak, Made(c.calls));
    }
  }
}

// The first flatpak to open an installation whose repository does not
// exist yet creates it, and a second one opening it meanwhile fails: a
// history query that failed so beside the list is answered when asked
// again alone, for an app installed or not, in the listing and the rollback.
TEST(HistoryRetry, AsksOnceMoreAloneWhatFailedBesideTheList) {
  struct Case {
    const char* installed;
    calls::Run again;  // the history asked again
  };
  // Asked again of the installation that holds the app, where one does.
  for (const Case& c : {Case{"org.other.App/x86_64/stable\tuser\n", History(kHello)},
                        Case{"org.test.Hello/x86_64/stable\tuser\n", History(kHelloInFull, "--user")}}) {
    SCOPED_TRACE(c.installed);
    for (const Args& args : {Args{"get-versions", "org.test.Hello"}, Args{"org.test.Hello"}}) {
      SCOPED_TRACE(args.front());
      if (args.size() == 1 && std::string(c.installed).starts_with("org.other")) continue;
      FakeFlatpak flatpak;
      flatpak.set("remote-info", "script",
                  std::string("[ -e \"$dir/made\" ] || { touch \"$dir/made\"; echo 'error: While opening "
                              "repository: opendir(objects)' >&2; exit 1; }\nprintf '") +
                      kHistory + "'\n");
      flatpak.set("list", "stdout", c.installed);
      flatpak.set("info", "stdout", "dddd02\n");
      const Outcome outcome = flatpak.run(args);
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      const calls::Run listed = ListBesideHistory(kHello) + c.again;
      EXPECT_THAT(flatpak, Made(args.front() == "get-versions"
                                    ? listed
                                    : listed + calls::Update("dddd02", kHello) + calls::Check(kHello)));
      if (args.front() == "get-versions") {
        EXPECT_EQ(outcome.out,
                  "Date: 2021-03-06 05:06:07 Version: eeee01\nDate: 2021-03-05 05:06:07 Version: dddd02\n");
      }
    }
  }
}

TEST(HistoryRetry, KeepsCompletionWithinItsOneTimeLimit) {
  // The first query fails late, and the second would run on well past the
  // limit that the two share.
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "script", "case \" $* \" in *\" --user \"*) sleep 30 ;; *) sleep 3; exit 1 ;; esac\n");
  flatpak.set("list", "stdout", "org.test.Hello/x86_64/stable\tuser\n");
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = flatpak.run({"__complete", "org.test.Hello", "-v", ""});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, ":end\n");
  EXPECT_LT(took, std::chrono::milliseconds(6500));
  // Completion asks the history first, and the list only for the second asking.
  EXPECT_THAT(flatpak, Made(History(kHello) + calls::List() + History(kHelloInFull, "--user")));
}

}  // namespace
