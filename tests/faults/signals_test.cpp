// SPDX-License-Identifier: MIT
// rollwise under what a launcher or the user may leave it or send it:
// started with SIGCHLD or other signals ignored, or with descriptors open,
// interrupted from the terminal during the update, or told to end while
// the update runs. Every failure stays a failure, the update is never left
// running on its own, and flatpak inherits no ignored signal and no
// descriptor beyond its three streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

#include "faults/faults.h"
#include "support/calls.h"
#include "support/harness.h"

namespace {

using harness::FakeFlatpak;
using harness::Outcome;

using harness::kRootAdvice;
constexpr const char* kHistory = faults::kTwoBuilds;
// The app as flatpak lists it: in the system installation.
constexpr const char* kListed = "org.test.Hello/x86_64/stable\tsystem\tsystem,current\n";

// The script line that runs rollwise with the arguments, its output in
// $OUT and $ERR, under `env` with the given options.
std::string rollwiseLine(const std::vector<std::string>& args, const std::string& envOptions = "") {
  std::string line = "exec env " + envOptions + " \"$ROLLWISE\"";
  for (const std::string& arg : args) line += " '" + arg + "'";
  return line + " <\"$IN\" >\"$OUT\" 2>\"$ERR\"";
}

struct IgnoredChildCase {
  const char* name;
  std::vector<std::string> args;
  std::string out, err;
  calls::Run calls;
};

TEST(IgnoredSignals, AFailingFlatpakIsAFailureThoughSigchldWasIgnored) {
  // Started with SIGCHLD ignored, the system would reap flatpak by itself
  // and its status would be lost.
  const IgnoredChildCase cases[] = {
      // The history query, which failed beside the list, is asked again, of
      // the installation the list places the app in.
      {"listing", {"get-versions", "org.test.Hello"}, "", "<stamp> exit status 1\n",
       calls::ListBesideHistory("org.test.Hello") + calls::History("org.test.Hello/x86_64/stable", "--system")},
      {"downgrade and mask", {"-i", "-v", "xyz", "org.test.Hello"}, "Downgrading  org.test.Hello to  xyz\n",
       "<stamp> Error: " + harness::kNoTerminal + kRootAdvice, calls::List() + calls::Update("xyz", "org.test.Hello")},
  };
  for (const IgnoredChildCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFlatpak flatpak;
    for (const char* sub : {"remote-info", "update", "info", "mask"}) flatpak.set(sub, "exit", "1");
    harness::WriteFile(flatpak.dir() + "/in", "");
    const Outcome outcome = faults::RunScript(flatpak, rollwiseLine(c.args, "--ignore-signal=CHLD"),
                                              {"IN=" + flatpak.dir() + "/in"});
    EXPECT_EQ(outcome.status, 1) << outcome.error;
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(faults::Stamped(outcome.err), c.err);
    EXPECT_THAT(flatpak, calls::Made(c.calls));
  }
}

// Runs that between them make every kind of flatpak call there is: the
// fake's answers for each, as (file, contents), and rollwise's status.
struct ProbedRun {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> answers;
  int status;
};

TEST(Inherited, SignalsAndDescriptorsAreNotPassedOnToFlatpak) {
  // rollwise is started with signals ignored and blocked, and with two
  // descriptors open without close-on-exec. Every flatpak call, whatever it
  // is, writes what it ignores and blocks (as a command it starts inherits
  // them: its shell takes some for itself), and which of the two
  // descriptors it has.
  const std::string probe =
      "line=\"$* |\"\n"
      "while IFS= read -r l; do line+=\" $l\"; done < <(grep -E '^Sig(Ign|Blk):' /proc/self/status)\n"
      "for n in 7 100; do [ -e /proc/$$/fd/$n ] && line+=\" has $n\"; done\n"
      "printf '%s\\n' \"$line\" >> \"$dir/probes\"\n";
  const std::string bothCopies = "org.test.Hello/x86_64/stable\tsystem\tsystem,current\n"
                                 "org.test.Hello/x86_64/stable\tuser\tuser,current\n";
  const ProbedRun runs[] = {
      // The list beside the history, the newest commit asked whole, the
      // update, the check and the mask.
      {"a rollback with -i", {"-i", "org.test.Hello"},
       {{"remote-info.stdout", harness::kCutHistory}, {"list.stdout", kListed},
        {"update.script", harness::kInstallsTheCommitGiven}},
       0},
      // A check that cannot tell, the list asked again, and the masks
      // listed for the advice on the copy that stayed put.
      {"a copy that stayed put", {"-v", "oldest", "org.test.Hello"},
       {{"list.stdout", bothCopies},
        {"info.script", "case \" $* \" in *\" --user \"*) echo newest ;; *) exit 1 ;; esac\n"}},
       1},
      {"completion of a commit", {"__complete", "org.test.Hello", "-v", ""}, {{"remote-info.stdout", kHistory}}, 0},
      {"completion of an identifier", {"__complete", ""}, {{"list.stdout", kListed}}, 0},
  };
  const std::string clean = " SigBlk:\t0000000000000000 SigIgn:\t0000000000000000";
  std::set<std::string> kinds;
  for (const ProbedRun& run : runs) {
    SCOPED_TRACE(run.name);
    FakeFlatpak flatpak;
    for (const auto& [file, contents] : run.answers) harness::WriteFile(flatpak.dir() + "/" + file, contents);
    flatpak.onEveryCall(probe);
    harness::WriteFile(flatpak.dir() + "/in", "");
    const std::string script =
        "exec 7</dev/null 100>/dev/null\n" +
        rollwiseLine(run.args, "--ignore-signal=INT,QUIT,PIPE,TERM,HUP --block-signal=USR1,TERM");
    const Outcome outcome = faults::RunScript(flatpak, script, {"IN=" + flatpak.dir() + "/in"});
    EXPECT_EQ(outcome.status, run.status) << outcome.error << outcome.err;
    // One clean line for each call the fake recorded, in any order: calls
    // run beside each other write theirs as they go.
    std::vector<std::string> expected;
    for (const calls::Args& call : calls::Recorded(flatpak)) {
      kinds.insert(calls::KindOf(call));
      std::string line;
      for (const std::string& arg : call) line += (line.empty() ? "" : " ") + arg;
      expected.push_back(line + " |" + clean);
    }
    std::vector<std::string> probed = harness::Lines(harness::ReadFile(flatpak.dir() + "/probes"));
    std::sort(expected.begin(), expected.end());
    std::sort(probed.begin(), probed.end());
    EXPECT_EQ(probed, expected);
  }
  // Every kind of call was probed: a new one needs a run above that makes it.
  EXPECT_EQ(kinds, std::set<std::string>(calls::Kinds().begin(), calls::Kinds().end()));
}

// A fake whose update gets ready, says who it is in update.pid, waits for
// something to happen to it, and then leaves its commit installed.
struct WaitingUpdate : FakeFlatpak {
  WaitingUpdate(const std::string& ready, const std::string& wait) {
    set("update", "script", "ulimit -c 0\n" + ready + "echo $$ > \"$dir/update.pid\"\n" + wait +
                                harness::kInstallsTheCommitGiven);
    harness::WriteFile(dir() + "/in", "");
  }
};

TEST(UpdateSignals, ATerminalsInterruptIsLeftToTheUpdate) {
  // Ctrl-C or Ctrl-\ reaches the whole foreground process group. An update
  // that catches it and goes on to succeed is a success: rollwise waits for
  // it, checks the installed commit and masks, as ever.
  for (const int signal : {SIGINT, SIGQUIT}) {
    SCOPED_TRACE(::strsignal(signal));
    const std::string name = signal == SIGINT ? "INT" : "QUIT";
    // (Its own shell's words on the sleep that the signal ends are not flatpak's.)
    WaitingUpdate flatpak("exec 2>/dev/null\ntrap 'echo caught > \"$dir/update.caught\"' " + name + "\n",
                          "while [ ! -f \"$dir/update.caught\" ]; do sleep 0.05; done\n");
    flatpak.set("list", "stdout", kListed);
    harness::TempDir streams;
    harness::Launch launch = faults::ScriptLaunch(flatpak, rollwiseLine({"-i", "-v", "oldest", "org.test.Hello"}),
                                                  streams, {"IN=" + flatpak.dir() + "/in"});
    launch.ownGroup = true;
    harness::Started rollwise(launch);
    faults::WaitForFile(flatpak.dir() + "/update.pid");
    ASSERT_EQ(::kill(-rollwise.pid(), signal), 0);
    const Outcome outcome = faults::Finish(rollwise, streams);
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    EXPECT_EQ(outcome.out,
              "Downgrading  org.test.Hello to  oldest\nText was: \n"
              "Marked  org.test.Hello  as ignored for upgrade.\nDowngrade successful!\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_THAT(flatpak, calls::Made(calls::List() + calls::Update("oldest", "org.test.Hello") +
                                     calls::Check("org.test.Hello") + calls::Mask("org.test.Hello")));
  }
}

TEST(UpdateSignals, AnUpdateEndedByTheSignalIsAFailedUpdate) {
  // Interrupted from the terminal, or told to end (SIGTERM, SIGHUP sent to
  // rollwise alone, which passes them on): the update ends of the signal,
  // rollwise reports a failed update, and nothing is left running.
  struct Case {
    int signal;
    bool toGroup;
  };
  for (const Case& c : {Case{SIGINT, true}, Case{SIGTERM, false}, Case{SIGHUP, false}}) {
    SCOPED_TRACE(::strsignal(c.signal));
    // The update becomes the sleep itself: a signal that reaches it ends it.
    WaitingUpdate flatpak("", "exec sleep 60\n");
    harness::TempDir streams;
    harness::Launch launch = faults::ScriptLaunch(flatpak, rollwiseLine({"-i", "-v", "oldest", "org.test.Hello"}),
                                                  streams, {"IN=" + flatpak.dir() + "/in"});
    launch.ownGroup = true;
    harness::Started rollwise(launch);
    const int update = std::stoi(faults::WaitForFile(flatpak.dir() + "/update.pid"));
    ASSERT_EQ(::kill(c.toGroup ? -rollwise.pid() : rollwise.pid(), c.signal), 0);
    const Outcome outcome = faults::Finish(rollwise, streams);
    const bool updateLeft = faults::IsRunning(update);
    if (updateLeft) ::kill(update, SIGKILL);
    EXPECT_FALSE(updateLeft) << "the update ran on after rollwise ended";
    EXPECT_EQ(outcome.status, 1) << outcome.error;
    EXPECT_EQ(outcome.out, "Downgrading  org.test.Hello to  oldest\n");
    EXPECT_EQ(faults::Stamped(outcome.err), "<stamp> Error: " + harness::kNoTerminal + kRootAdvice);
    EXPECT_THAT(flatpak, calls::Made(calls::List() + calls::Update("oldest", "org.test.Hello")));
  }
}

}  // namespace

namespace {

// True once the process has ended, waiting up to two seconds for it.
bool endsSoon(int pid) {
  for (int i = 0; i < 200 && faults::IsRunning(pid); ++i) ::usleep(10000);
  return !faults::IsRunning(pid);
}

// A history query that answers one build, says who it is in query.pid, and
// then waits for a file "go" before it ends: a server that stalls.
const std::string kStallingHistory =
    "printf '    Commit: c1\\n      Date: 2021-03-01 05:06:07 +0000\\n'\n"
    "echo $$ > \"$dir/query.pid\"\n"
    "while [ ! -e \"$dir/go\" ]; do sleep 0.05; done\n";

TEST(QuerySignals, AListThatCannotBeStartedHoldsNoSignalBack) {
  // The list beside the history fails to spawn, as at a process limit: a
  // signal sent a second into the history's read takes effect at once, and
  // takes the query along.
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(::strsignal(signal));
    for (const char* command : {"get-versions", "-i"}) {
      SCOPED_TRACE(command);
      FakeFlatpak flatpak;
      flatpak.set("remote-info", "script", kStallingHistory);
      harness::TempDir streams;
      harness::Launch launch = faults::ScriptLaunch(flatpak, rollwiseLine({command, "org.test.Hello"}), streams,
                                                    {"IN=/dev/null", "ROLLWISE=" + harness::UnstartableListBinary()});
      const auto start = std::chrono::steady_clock::now();
      harness::Started rollwise(launch);
      const int query = std::stoi(faults::WaitForFile(flatpak.dir() + "/query.pid"));
      std::this_thread::sleep_until(start + std::chrono::seconds(1));
      ASSERT_EQ(::kill(rollwise.pid(), signal), 0);
      const auto sent = std::chrono::steady_clock::now();
      const Outcome outcome = faults::Finish(rollwise, streams);
      EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(500));
      harness::WriteFile(flatpak.dir() + "/go", "");
      EXPECT_EQ(outcome.error, "killed by signal " + std::to_string(signal));
      EXPECT_EQ(outcome.out, "");
      EXPECT_TRUE(endsSoon(query)) << "the history query outlived rollwise";
      // The list never started: the history query alone.
      EXPECT_THAT(flatpak, calls::Made(calls::History("org.test.Hello")));
    }
  }
}

TEST(QuerySignals, ASignalStartedIgnoredStaysIgnoredAndSparesTheQueries) {
  // As under nohup (SIGHUP), or in a script's background job (SIGINT): the
  // signal, sent while the history is read, ends neither rollwise nor the
  // queries, and the listing comes once the history has.
  for (const char* signal : {"HUP", "INT"}) {
    SCOPED_TRACE(signal);
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "script", kStallingHistory);
    flatpak.set("list", "script", "while [ ! -e \"$dir/go\" ]; do sleep 0.05; done\n");
    harness::TempDir streams;
    harness::Started rollwise(faults::ScriptLaunch(
        flatpak, rollwiseLine({"get-versions", "org.test.Hello"}, std::string("--ignore-signal=") + signal), streams,
        {"IN=/dev/null"}));
    const int query = std::stoi(faults::WaitForFile(flatpak.dir() + "/query.pid"));
    ASSERT_EQ(::kill(rollwise.pid(), signal[0] == 'H' ? SIGHUP : SIGINT), 0);
    ::usleep(300000);
    EXPECT_TRUE(faults::IsRunning(query)) << "the signal ended the history query";
    harness::WriteFile(flatpak.dir() + "/go", "");
    const Outcome outcome = faults::Finish(rollwise, streams);
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    EXPECT_EQ(outcome.out, "Date: 2021-03-01 05:06:07 Version: c1\n");
    EXPECT_EQ(outcome.err, "");
  }
}

}  // namespace
