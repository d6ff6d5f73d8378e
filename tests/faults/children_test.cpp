// SPDX-License-Identifier: MIT
// flatpak failing in the middle of its work: killed while it writes,
// leaving behind a process that holds (or goes on writing into) the pipe
// rollwise reads, or writing lines far longer than 64 KiB. rollwise must
// return once flatpak itself has ended, report exactly what happened, and
// leave no line of its own cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <unistd.h>

#include "faults/faults.h"
#include "support/calls.h"
#include "support/harness.h"

namespace {

using harness::FakeFlatpak;
using harness::Outcome;

constexpr const char* kHistory =
    "    Commit: newest\n      Date: 2021-03-06 05:06:07 +0000\n\nHistory:\n\n"
    "    Commit: middle\n      Date: 2021-03-05 05:06:07 +0000\n\n"
    "    Commit: oldest\n      Date: 2021-03-04 05:06:07 +0000\n";

constexpr const char* kListing =
    "Date: 2021-03-06 05:06:07 Version: newest\n"
    "Date: 2021-03-05 05:06:07 Version: middle\n"
    "Date: 2021-03-04 05:06:07 Version: oldest\n";

const std::string kAnnounced = "Downgrading  org.test.Hello to  oldest\n";
using harness::kRootAdvice;

// A fake whose history is kHistory and whose update succeeds, leaving the
// commit it was given installed.
struct Fake : FakeFlatpak {
  Fake() {
    set("remote-info", "stdout", kHistory);
    set("update", "script", harness::kInstallsTheCommitGiven);
  }
};

struct KilledCase {
  const char* name;
  std::vector<std::string> args;
  std::string sub;      // the flatpak call that is killed
  std::string written;  // what it writes to its standard output first
  std::string signal;
  int status;
  std::string out, err;               // err with its stamp as "<stamp> "
  calls::Run calls;
};

TEST(ChildFaults, ReportsAFlatpakKilledInTheMiddleOfItsOutput) {
  const std::string halfHistory = "    Commit: newest\n      Date: 2021-03-06 05:0";
  // The installed refs are listed beside the history.
  const calls::Run listed = calls::ListBesideHistory("org.test.Hello");
  const calls::Run updated = calls::List() + calls::Update("oldest", "org.test.Hello");
  const KilledCase cases[] = {
      {"history query, killed", {"get-versions", "org.test.Hello"}, "remote-info", halfHistory, "KILL", 1,
       "", "<stamp> signal: killed\n", listed},
      {"history query, terminated", {"get-versions", "org.test.Hello"}, "remote-info", halfHistory, "TERM", 1,
       "", "<stamp> signal: terminated\n", listed},
      {"history query, broken pipe of its own", {"get-versions", "org.test.Hello"}, "remote-info",
       halfHistory, "PIPE", 1, "", "<stamp> signal: broken pipe\n", listed},
      {"history query of a downgrade", {"org.test.Hello"}, "remote-info", halfHistory, "KILL", 1, "",
       "<stamp> signal: killed\n", listed},
      // The update writes on the user's terminal: its half line stays there
      // as it is, and rollwise adds nothing after it on that stream.
      {"update", {"-v", "oldest", "org.test.Hello"}, "update", "Updating org.test.Hel", "KILL", 1,
       kAnnounced + "Updating org.test.Hel", "<stamp> Error: " + harness::kNoTerminal + kRootAdvice, updated},
      // The installed commit cannot be told, asked twice: the downgrade is
      // not reported done.
      {"installed-commit query", {"-v", "oldest", "org.test.Hello"}, "info", "olde", "KILL", 1, kAnnounced,
       "<stamp> Error: flatpak could not tell which commit of org.test.Hello is installed in the system "
       "installation, so the rollback to oldest is not confirmed; nothing was masked. \"flatpak info "
       "--show-commit --system org.test.Hello\" shows it.\n",
       updated + calls::Check("org.test.Hello") + calls::Check("org.test.Hello") + calls::StillInstalled()},
  };
  for (const KilledCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fake flatpak;
    flatpak.set(c.sub, "stdout", c.written);
    // Only what the test wrote is there to be read.
    if (c.sub != "remote-info") flatpak.unset("update", "script");
    flatpak.set(c.sub, "signal", c.signal);
    const Outcome outcome = flatpak.run(c.args);
    EXPECT_EQ(outcome.status, c.status) << outcome.error;
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(faults::Stamped(outcome.err), c.err);
    EXPECT_THAT(flatpak, calls::Made(c.calls));
  }
}

// True once the process has ended, waiting up to two seconds for it.
bool endsSoon(int pid) {
  for (int i = 0; i < 200 && faults::IsRunning(pid); ++i) ::usleep(10000);
  return !faults::IsRunning(pid);
}

// The script of a fake flatpak that starts a process which keeps its
// standard output (the pipe rollwise reads) open long after flatpak ends,
// and says who that process is.
constexpr const char* kLeaveHolder = "sleep 120 & echo $! > \"$dir/holder.pid\"\n";

struct HolderCase {
  const char* name;
  std::vector<std::string> args;
  std::string sub;   // the call that leaves the holder behind
  std::string exit;  // its exit status
  std::string installed;  // what the installed-commit query prints; empty: the commit updated to
  int status;
  std::string out, err;
};

TEST(ChildFaults, ReturnsWhenFlatpakEndsThoughAProcessItLeftHoldsThePipe) {
  const HolderCase cases[] = {
      {"history listed", {"get-versions", "org.test.Hello"}, "remote-info", "0", "", 0, kListing, ""},
      {"history query failed", {"get-versions", "org.test.Hello"}, "remote-info", "3", "", 1, "",
       "<stamp> exit status 3\n"},
      {"installed commit read", {"-v", "oldest", "org.test.Hello"}, "info", "0", "", 0,
       kAnnounced + "Text was: \nDowngrade successful!\n", ""},
      {"installed commit differs", {"-v", "oldest", "org.test.Hello"}, "info", "0", "newest\n", 1, kAnnounced,
       "<stamp> Error: flatpak left org.test.Hello in the system installation at commit newest instead of oldest.\n"
       "If it is masked against updates, lift the mask with \"flatpak mask --remove org.test.Hello\" "
       "and try again.\n"},
      // The update has the terminal, not a pipe; it must not be waited for either.
      {"update", {"-v", "oldest", "org.test.Hello"}, "update", "0", "", 0,
       kAnnounced + "Text was: \nDowngrade successful!\n", ""},
  };
  for (const HolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fake flatpak;
    if (!c.installed.empty()) {
      flatpak.unset("update", "script");
      flatpak.set("info", "stdout", c.installed);
    }
    // The call answers as before (the update leaving the commit it was
    // given installed).
    const std::string before =
        c.sub == "update" ? harness::ReadFile(flatpak.dir() + "/update.script") : "answer\n";
    flatpak.set(c.sub, "script", before + kLeaveHolder);
    flatpak.set(c.sub, "exit", c.exit);
    const Outcome outcome = flatpak.run(c.args);
    const int holder = std::stoi(harness::ReadFile(flatpak.dir() + "/holder.pid"));
    // rollwise returned while the holder had the pipe for two minutes more:
    // it did not wait for the pipe to close. What a query left behind is
    // ended with it; the update, on the terminal, keeps its own.
    if (c.sub == "update") EXPECT_TRUE(faults::IsRunning(holder));
    else EXPECT_TRUE(endsSoon(holder));
    ::kill(holder, SIGKILL);
    EXPECT_EQ(outcome.status, c.status) << outcome.error;
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(faults::Stamped(outcome.err), c.err);
  }
}

TEST(ChildFaults, ReturnsWhenFlatpakEndsThoughAProcessItLeftGoesOnWriting) {
  // Writers as fast as the reader, each with far more to write than it can
  // while flatpak runs. A runner that reads until the pipe runs dry may go
  // on until they are done; taking only what is in the pipe when flatpak
  // ends, the pipe closes under them long before; and they are ended with
  // the rest of flatpak's process group. Only what flatpak itself wrote is
  // listed.
  constexpr int kWriters = 4;
  for (const char* exit : {"0", "4"}) {
    SCOPED_TRACE(exit);
    Fake flatpak;
    flatpak.set("remote-info", "script",
                "answer\nfor i in $(seq " + std::to_string(kWriters) + "); do\n"
                "  (dd if=/dev/zero bs=1M count=1024 status=none; echo $? > \"$dir/writer.$i\") &\n"
                "  echo $! > \"$dir/writer.$i.pid\"\n"
                "done\n"
                "sleep 0.1\n");
    flatpak.set("remote-info", "exit", exit);
    const Outcome outcome = flatpak.run({"get-versions", "org.test.Hello"});
    if (std::string(exit) == "0") {
      EXPECT_EQ(outcome.status, 0) << outcome.error;
      EXPECT_EQ(outcome.out, kListing);
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_EQ(outcome.status, 1) << outcome.error;
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(faults::Stamped(outcome.err), "<stamp> exit status 4\n");
    }
    for (int i = 1; i <= kWriters; ++i) {
      const std::string writer = flatpak.dir() + "/writer." + std::to_string(i);
      EXPECT_TRUE(endsSoon(std::stoi(faults::WaitForFile(writer + ".pid")))) << "writer " << i;
      EXPECT_NE(harness::ReadFile(writer), "0\n") << "writer " << i << " wrote all it had: rollwise read on after flatpak ended";
    }
  }
}

TEST(ChildFaults, PassesLinesFarLongerThan64KiBThroughTheUpdateWhole) {
  const std::string line100k(100 << 10, 'u');
  const std::string line4m(4 << 20, 'v');
  const std::string errorLine(1 << 20, 'e');
  Fake flatpak;
  flatpak.set("update", "stdout", line100k + "\n" + line4m + "\nNothing to do.\n");
  flatpak.set("update", "stderr", errorLine + "\n");
  Outcome outcome = flatpak.run({"-v", "oldest", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0) << outcome.error;
  EXPECT_TRUE(outcome.out == kAnnounced + line100k + "\n" + line4m + "\nNothing to do.\nText was: \n" +
                                 "Downgrade successful!\n")
      << "standard output differs; its size is " << outcome.out.size();
  EXPECT_TRUE(outcome.err == errorLine + "\n");

  // An installed commit of a mebibyte, read back in one line.
  const std::string installed(1 << 20, 'c');
  flatpak.unset("update", "script");
  flatpak.set("info", "stdout", installed + "\n");
  outcome = flatpak.run({"-v", "oldest", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(faults::Stamped(outcome.err) ==
              errorLine + "\n<stamp> Error: flatpak left org.test.Hello in the system installation at commit " + installed +
                  " instead of oldest.\nIf it is masked against updates, lift the mask with \"flatpak mask "
                  "--remove org.test.Hello\" and try again.\n")
      << "standard error differs; its size is " << outcome.err.size();
}

}  // namespace
