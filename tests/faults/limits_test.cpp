// SPDX-License-Identifier: MIT
// rollwise at the limits of time, memory and its own standard output:
// completion queries that hang, flood or leave processes behind, a history
// too large for the memory allowed, and a non-blocking standard output
// read slowly. Each ends within its limit, with a report or nothing at
// all, never an abort, never a cut line, and nothing left running.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "faults/faults.h"
#include "support/harness.h"
#include "support/short_limits.h"

namespace {

using harness::FakeFlatpak;
using harness::Outcome;
using Clock = std::chrono::steady_clock;

// True once the process has ended, waiting up to two seconds for it: a
// kill takes effect soon, but not at once.
bool endsSoon(int pid) {
  for (int i = 0; i < 200 && faults::IsRunning(pid); ++i) ::usleep(10000);
  return !faults::IsRunning(pid);
}

// The pids a fake wrote into "left", one a line, each killed now if it
// still runs; returns those that did.
std::vector<std::string> stillRunning(const FakeFlatpak& flatpak) {
  std::vector<std::string> running;
  for (const std::string& pid : harness::Lines(harness::ReadFile(flatpak.dir() + "/left"))) {
    if (endsSoon(std::stoi(pid))) continue;
    running.push_back(pid);
    ::kill(std::stoi(pid), SIGKILL);
  }
  return running;
}

// A query that ignores SIGTERM, and starts a process that ignores it too
// and would outlive it; both write their pids into "left".
const std::string kStubborn =
    "trap '' TERM\nsleep 60 & echo $! >> \"$dir/left\"\necho $$ >> \"$dir/left\"\n";

// The two completion requests that ask flatpak: the installed applications
// (two seconds allowed) and an application's commits (five seconds), and
// their limits in rollwise_short_limits.
struct Query {
  const char* sub;
  std::vector<std::string> request;
  std::chrono::seconds limit;
  std::chrono::milliseconds shortLimit;
};
const Query kQueries[] = {
    {"list", {"__complete", "get-versions", ""}, std::chrono::seconds(2), harness::kShortListLimit},
    {"remote-info", {"__complete", "org.test.Hello", "-v", ""}, std::chrono::seconds(5), harness::kShortHistoryLimit},
};

TEST(CompletionLimits, AHangingQueryIsKilledWithAllItStartedAtTheTimeLimit) {
  for (const Query& q : kQueries) {
    SCOPED_TRACE(q.sub);
    FakeFlatpak flatpak;
    flatpak.set(q.sub, "script", kStubborn + "wait\n");
    const auto start = Clock::now();
    const Outcome outcome = flatpak.run(q.request, {}, harness::ShortLimitsBinary());
    const auto took = Clock::now() - start;
    EXPECT_GE(took, q.shortLimit);
    EXPECT_LT(took, q.shortLimit + std::chrono::seconds(2));
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    EXPECT_EQ(outcome.out, ":end\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(stillRunning(flatpak), std::vector<std::string>{});
  }
}

// The queries that serve a check or a report, each made to hang with a
// process it started: killed with it at the side queries' limit (here the
// short one), and the run goes on as when flatpak cannot tell, saying so
// where its report depends on the answer.
TEST(SideQueryLimits, AHangingSideQueryIsKilledAndTheRunGoesOn) {
  const std::string hang = kStubborn + "wait\n";
  const std::string row = "org.test.Hello/x86_64/stable\tuser\tuser,current\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string sub;     // the subcommand whose query hangs
    std::string script;  // what it does
    int hangs;           // how many of its queries hang
    int status;
    std::string out;
    std::string errEnd;
  };
  const std::string downgraded = "Downgrading  org.test.Hello to  oldest\nText was: \nDowngrade successful!\n";
  const Case cases[] = {
      {"the newest commit whole", {"get-versions", "org.test.Hello"}, "remote-info",
       "case \" $* \" in *\" --show-commit \"*) " + hang + ";; *) printf '%s' \"$history\" ;; esac\n", 1, 0,
       "Date: 2021-03-05 05:06:07 Version: 2222\nDate: 2021-03-04 05:06:07 Version: 1111\n", ""},
      // Asked again alone after the update: the list and the commit are
      // what no rollback is reported done without.
      {"the installed refs", {"-v", "oldest", "org.test.Hello"}, "list", hang, 2, 0, downgraded, ""},
      {"the installed commit", {"-v", "oldest", "org.test.Hello"}, "info", hang, 2, 1,
       "Downgrading  org.test.Hello to  oldest\n",
       "Error: flatpak could not tell which commit of org.test.Hello is installed in the per-user installation, so "
       "the rollback to oldest is not confirmed; nothing was masked. \"flatpak info --show-commit --user "
       "org.test.Hello\" shows it.\n"},
      {"the masks", {"-v", "oldest", "org.test.Hello"}, "mask", hang, 1, 1, "Downgrading  org.test.Hello to  oldest\n",
       "Error: flatpak left org.test.Hello in the per-user installation at commit newest instead of oldest.\n"
       "If it is masked against updates, lift the mask with \"flatpak mask --remove --user org.test.Hello\" "
       "(flatpak did not list the masks of the per-user installation in time) and try again.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFlatpak flatpak;
    flatpak.set("list", "stdout", row);
    flatpak.set("update", "script", "printf '%s\\n' \"${2#--commit=}\" > \"$dir/info.stdout\"\n");
    if (c.sub == "mask") flatpak.set("update", "script", "echo newest > \"$dir/info.stdout\"\n");
    flatpak.set(c.sub, "script", c.script);
    const auto start = Clock::now();
    const Outcome outcome =
        flatpak.run(c.args, {std::string("history=") + harness::kCutHistory}, harness::ShortLimitsBinary());
    const auto took = Clock::now() - start;
    EXPECT_GE(took, c.hangs * harness::kShortSideLimit);
    EXPECT_LT(took, c.hangs * harness::kShortSideLimit + std::chrono::seconds(3));
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_THAT(outcome.err, testing::EndsWith(c.errEnd));
    EXPECT_EQ(stillRunning(flatpak), std::vector<std::string>{});
  }
}

// A side query's answer up to its bound (16 MiB) is an answer, and only
// the kill at its limit is a time-out: here the masks of the installation
// whose copy stayed put, listed for the advice after a failed rollback.
TEST(SideQueryLimits, AnAnswerAtTheBoundIsAnAnswerAndOnlyTheLimitsKillIsATimeOut) {
  constexpr size_t kBound = 16 << 20;
  const std::string pattern = "printf 'org.test.*\\n'; ";
  auto padded = [&](size_t size) {
    return pattern + "head -c " + std::to_string(size - 11) + " /dev/zero | tr '\\0' '\\n'\n";
  };
  struct Case {
    const char* name;
    std::string masks;  // the mask listing's script
    bool patternNamed;  // the advice lifts the pattern listed
  };
  const Case cases[] = {
      {"exactly the bound", padded(kBound), true},
      {"one byte more", padded(kBound + 1), false},
      {"ended by another signal", "kill -TERM $$\n", false},
      {"ended by a kill of another hand", pattern + "kill -KILL $$\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFlatpak flatpak;
    flatpak.set("list", "stdout", "org.test.Hello/x86_64/stable\tuser\tuser,current\n");
    flatpak.set("update", "script", "echo newest > \"$dir/info.stdout\"\n");
    flatpak.set("mask", "script", c.masks);
    const Outcome outcome = flatpak.run({"-v", "oldest", "org.test.Hello"});
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_THAT(outcome.err, testing::HasSubstr(c.patternNamed ? "\"flatpak mask --remove --user 'org.test.*'\""
                                                               : "\"flatpak mask --remove --user org.test.Hello\""));
    EXPECT_THAT(outcome.err, testing::Not(testing::HasSubstr("in time")));
  }
}

TEST(CompletionLimits, WhatAQueryLeftBehindEndsWithItsAnswer) {
  // The query answers at once, leaves a subshell and its sleep behind, and
  // exits: the request ends as soon, and takes them along.
  for (const Query& q : kQueries) {
    SCOPED_TRACE(q.sub);
    FakeFlatpak flatpak;
    const std::string answer = std::string(q.sub) == "list"
                                   ? "org.test.Hello/x86_64/stable\tuser\tuser,current\n"
                                   : "    Commit: c1\n      Date: 2021-03-04 05:06:07 +0000\n";
    flatpak.set(q.sub, "stdout", answer);
    flatpak.set(q.sub, "script", "answer\n(trap '' TERM; sleep 60) & echo $! >> \"$dir/left\"\n");
    const auto start = Clock::now();
    const Outcome outcome = flatpak.run(q.request);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    EXPECT_THAT(outcome.out, testing::EndsWith(":end\n"));
    EXPECT_NE(outcome.out, ":end\n");
    EXPECT_EQ(stillRunning(flatpak), std::vector<std::string>{});
  }
}

// Whether this build of rollwise runs at all under a limit on its address
// space: the sanitizers reserve far more than any limit here.
bool runsUnderAMemoryLimit() {
  const FakeFlatpak flatpak;
  return faults::RunScript(flatpak, "ulimit -v 262144 && \"$ROLLWISE\" --help >/dev/null").status == 0;
}

TEST(CompletionLimits, AFloodingQueryIsCutOffAtTheCaptureBound) {
  if (!runsUnderAMemoryLimit()) GTEST_SKIP() << "this build cannot run under a memory limit";
  for (const Query& q : kQueries) {
    SCOPED_TRACE(q.sub);
    FakeFlatpak flatpak;
    // Lines of the shape the completion takes, as fast as a pipe takes them.
    const std::string line = std::string(q.sub) == "list" ? "org.flood.App" : "    Commit: flood";
    flatpak.set(q.sub, "script", kStubborn + "yes '" + line + "'\n");
    std::string script = "ulimit -v 262144\nexec \"$ROLLWISE\"";
    for (const std::string& word : q.request) script += " '" + word + "'";
    script += " >\"$OUT\" 2>\"$ERR\"";
    const auto start = Clock::now();
    const Outcome outcome = faults::RunScript(flatpak, script);
    EXPECT_LT(Clock::now() - start, q.limit);
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    EXPECT_EQ(outcome.out, ":end\n");
    EXPECT_EQ(outcome.err, "");
    // The bound is 16 MiB; what rollwise held at most stays near it.
    EXPECT_LT(outcome.peakKiB, 64 * 1024);
    EXPECT_EQ(stillRunning(flatpak), std::vector<std::string>{});
  }
}

TEST(MemoryLimits, AHistoryTooLargeForTheMemoryIsAReportNeverAnAbort) {
  if (!runsUnderAMemoryLimit()) GTEST_SKIP() << "this build cannot run under a memory limit";
  // Some 120 MB of history, 200,000 commits eight times over. Between the
  // smallest and the largest limit, memory runs out while the history is
  // read, then while it is sorted out, and at last not at all. The history
  // is read as it comes and each commit is kept once, so the limits that
  // fail are the small ones.
  constexpr size_t kCommits = 200000;
  FakeFlatpak flatpak;
  harness::WriteFile(flatpak.dir() + "/history", faults::History(kCommits));
  flatpak.set("remote-info", "script", "for i in 1 2 3 4 5 6 7 8; do cat \"$dir/history\"; done\n");
  const std::string listing = faults::Listing(kCommits);
  int failed = 0;
  for (int limitMiB = 12; limitMiB <= 264; limitMiB += 24) {
    SCOPED_TRACE("ulimit -v " + std::to_string(limitMiB) + " MiB");
    const Outcome outcome = faults::RunScript(
        flatpak, "ulimit -v " + std::to_string(limitMiB * 1024) +
                     "\nexec \"$ROLLWISE\" get-versions org.test.Hello >\"$OUT\" 2>\"$ERR\"");
    if (outcome.status == 0) {
      EXPECT_TRUE(outcome.out == listing) << "the listing differs; its size is " << outcome.out.size();
      EXPECT_EQ(outcome.err, "");
      continue;
    }
    ++failed;
    EXPECT_EQ(outcome.status, 1) << outcome.error;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(faults::Stamped(outcome.err), "<stamp> not enough memory to read the history of org.test.Hello\n");
  }
  EXPECT_GT(failed, 0) << "no limit was tight enough";

  // A rollback whose history runs out of memory reports it the same way,
  // once the installed refs listed beside the history have come in: the
  // list, slower than the failure, has ended with the report.
  flatpak.set("list", "script", "sleep 0.3\ntouch \"$dir/listed\"\n");
  const Outcome rollback =
      faults::RunScript(flatpak, "ulimit -v " + std::to_string(12 * 1024) +
                                     "\nexec \"$ROLLWISE\" org.test.Hello >\"$OUT\" 2>\"$ERR\"");
  EXPECT_TRUE(harness::Exists(flatpak.dir() + "/listed")) << "the list outlived the report";
  EXPECT_EQ(rollback.status, 1) << rollback.error;
  EXPECT_EQ(faults::Stamped(rollback.err), "<stamp> not enough memory to read the history of org.test.Hello\n");
}

// A line of 256 MiB under a limit of 256 MiB of address space: whatever
// its label, rollwise holds none of it, and lists what the rest names.
TEST(MemoryLimits, ALineOf256MiBIsNeverHeldWhateverItsLabel) {
  if (!runsUnderAMemoryLimit()) GTEST_SKIP() << "this build cannot run under a memory limit";
  struct Line {
    const char* name;
    const char* before;  // printed before the 256 MiB of one byte
    char byte;
    const char* after;
  };
  const Line lines[] = {
      {"a commit line", "    Commit: ", 'a', "\n      Date: 2021-03-04 05:06:07 +0000\n"},
      {"a date line", "    Commit: abc\n      Date: 2021-03-04 05:06:07 +0000\n      Date: 2021-03-04", ' ',
       "05:06:07 +0000\n"},
      {"a subject line", "    Commit: abc\n   Subject: ", 's', "\n"},
      {"padding before a commit label", "", ' ', "Commit: abc\n"},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.name);
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "script",
                std::string("printf '%s' '") + line.before + "'\nhead -c 268435456 /dev/zero | tr '\\0' '" +
                    line.byte + "'\nprintf '%s' '" + line.after +
                    "'\nprintf '    Commit: def\\n      Date: 2021-03-05 05:06:07 +0000\\n'\n");
    const Outcome outcome = faults::RunScript(
        flatpak, "ulimit -v 262144\nexec \"$ROLLWISE\" get-versions org.test.Hello >\"$OUT\" 2>\"$ERR\"");
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    EXPECT_EQ(outcome.out, "Date: 2021-03-05 05:06:07 Version: def\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_LT(outcome.peakKiB, 32 * 1024);
  }
}

TEST(NonBlockingStdout, ASlowReaderGetsEveryLineWhole) {
  // A listing of some 5 MB into a non-blocking pipe that is read slowly:
  // rollwise meets a full pipe again and again, and waits each time.
  constexpr size_t kCommits = 100000;
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "stdout", faults::History(kCommits));
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  harness::TempDir streams;
  harness::Launch launch = faults::ScriptLaunch(
      flatpak, "exec \"$ROLLWISE\" get-versions org.test.Hello 2>\"$ERR\"", streams);
  launch.outFd = ends[1];
  harness::Started rollwise(launch);
  ::close(ends[1]);
  std::string read;
  char chunk[16384];
  for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) {
    read.append(chunk, static_cast<size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  ::close(ends[0]);
  const Outcome outcome = faults::Finish(rollwise, streams);
  EXPECT_EQ(outcome.status, 0) << outcome.error;
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(read == faults::Listing(kCommits)) << "the listing differs; its size is " << read.size();
}

}  // namespace
