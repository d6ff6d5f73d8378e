// SPDX-License-Identifier: MIT
// The child-process runner: search-path lookup, stream wiring, and the
// error text of every way a child can fail.
#include "process/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/harness.h"

namespace {

using harness::TempDir;
using harness::WriteFile;

// Sets PATH (and optionally the working directory) for one test.
class SearchPath {
 public:
  explicit SearchPath(const std::string& value, const std::string& cwd = "") {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
    if (!cwd.empty()) {
      char buffer[4096];
      oldCwd_ = ::getcwd(buffer, sizeof buffer);
      if (::chdir(cwd.c_str()) != 0) ADD_FAILURE() << "chdir " << cwd;
    }
  }
  ~SearchPath() {
    ::setenv("PATH", old_.c_str(), 1);
    if (!oldCwd_.empty() && ::chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }

 private:
  std::string old_;
  std::string oldCwd_;
};

struct LookupFixture : testing::Test {
  TempDir dir;
  void SetUp() override {
    WriteFile(dir / "abs/tool", "#!/bin/sh\n", true);
    WriteFile(dir / "other/tool", "#!/bin/sh\n", true);
    WriteFile(dir / "plain/tool", "not executable\n");
    WriteFile(dir / "isdir/tool/keep", "");
    WriteFile(dir / "rel/tool", "#!/bin/sh\n", true);
  }
};

TEST_F(LookupFixture, TakesTheFirstExecutableEntryByEntry) {
  struct Case {
    std::string path;
    std::string resolved;  // relative to the fixture folder; empty when refused
    std::string error;
  };
  const std::string notFound = "exec: \"tool\": executable file not found in $PATH";
  const std::string relative = "exec: \"tool\": cannot run executable found relative to current directory";
  const Case cases[] = {
      {dir / "abs", "abs/tool", ""},
      {dir / "abs/", "abs/tool", ""},
      {dir / "plain:" + (dir / "isdir") + ":" + (dir / "other") + ":" + (dir / "abs"), "other/tool", ""},
      {"/nonexistent:" + (dir / "plain"), "", notFound},
      {"", "", notFound},
      // The working directory is the fixture folder, which holds rel/tool.
      {"rel:" + (dir / "abs"), "", relative},
      {(dir / "abs") + ":rel", "abs/tool", ""},
      // The empty entry is the working directory, which holds no tool here.
      {"/nonexistent::" + (dir / "abs"), "abs/tool", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("PATH=" + c.path);
    SearchPath path(c.path, dir.path());
    const process::Command command = process::MakeCommand("tool", {"x"});
    EXPECT_EQ(command.path, c.resolved.empty() ? "" : dir / c.resolved);
    EXPECT_EQ(command.lookupError, c.error.empty() ? std::nullopt : std::optional<std::string>(c.error));
    EXPECT_EQ(command.argv, (std::vector<std::string>{"tool", "x"}));
    if (!c.error.empty()) {
      const process::Result result = process::Run(command);
      EXPECT_EQ(result.outcome, process::Outcome::NotFound);
      EXPECT_EQ(result.error, c.error);
    }
  }
}

TEST_F(LookupFixture, RefusesAnEmptyEntryThatFindsTheWorkingDirectory) {
  WriteFile(dir / "tool", "#!/bin/sh\n", true);
  for (const std::string& path : {std::string(":/nonexistent"), std::string("/nonexistent:"), std::string(".")}) {
    SearchPath searchPath(path, dir.path());
    EXPECT_EQ(process::MakeCommand("tool", {}).lookupError,
              "exec: \"tool\": cannot run executable found relative to current directory")
        << path;
  }
}

process::Command shell(const std::string& script, process::Stream out = process::Stream::Capture) {
  process::Command command = process::MakeCommand("/bin/sh", {"-c", script});
  command.out = out;
  command.err = process::Stream::Capture;
  return command;
}

process::Result runShell(const std::string& script, process::Stream out = process::Stream::Capture) {
  return process::Run(shell(script, out));
}

// True once the process has ended (a zombie counts), waiting up to two
// seconds for it: a kill takes effect soon, but not at once.
bool endsSoon(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    const std::string stat = harness::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') return true;
    ::usleep(10000);
  }
  return false;
}

TEST(Run, DescribesHowTheChildEnded) {
  using process::Outcome;
  struct Case {
    std::string script;
    Outcome outcome;
    int exitStatus;
    std::string error;  // empty: the run succeeded
  };
  const Case cases[] = {
      {"exit 0", Outcome::Exited, 0, ""},
      {"exit 3", Outcome::Exited, 3, "exit status 3"},
      {"exit 255", Outcome::Exited, 255, "exit status 255"},
      {"kill -KILL $$", Outcome::Signaled, 0, "signal: killed"},
      {"kill -TERM $$", Outcome::Signaled, 0, "signal: terminated"},
      {"kill -HUP $$", Outcome::Signaled, 0, "signal: hangup"},
      {"ulimit -c 0; kill -SEGV $$", Outcome::Signaled, 0, "signal: segmentation fault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const process::Result result = runShell(c.script);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.ok(), c.error.empty());
    EXPECT_EQ(result.error, c.error);
  }
}

TEST(Run, SaysWhenACoreWasDumped) {
  TempDir dir;
  const process::Result result = runShell("cd '" + dir.path() + "' && ulimit -c unlimited && kill -ABRT $$");
  if (!harness::Exists(dir / "core")) GTEST_SKIP() << "this machine writes no core files into the working directory";
  EXPECT_EQ(result.error, "signal: aborted (core dumped)");
}

TEST(Run, NeverHandsAFileOfUnknownFormatToAShell) {
  TempDir dir;
  WriteFile(dir / "flatpak", "echo this would run if a shell took it\n", true);
  const process::Result result = process::Run(process::MakeCommand(dir / "flatpak", {}));
  EXPECT_EQ(result.outcome, process::Outcome::NotStarted);
  EXPECT_EQ(result.error, "fork/exec " + (dir / "flatpak") + ": Exec format error");
  EXPECT_EQ(result.out.view(), "");

  WriteFile(dir / "unreadable", "#!/nonexistent/interpreter\n", true);
  EXPECT_EQ(process::Run(process::MakeCommand(dir / "unreadable", {})).error,
            "fork/exec " + (dir / "unreadable") + ": No such file or directory");
}

TEST(Run, WiresEachStreamAsAsked) {
  process::Command command = process::MakeCommand(
      "/bin/sh", {"-c", "readlink /proc/self/fd/0; echo to-err >&2; printf '%s' \"$LC_ALL\""});
  command.out = process::Stream::Capture;
  command.err = process::Stream::Capture;
  command.env = {"LC_ALL=de_DE.UTF-8", "LC_ALL=C"};
  const process::Result result = process::Run(command);
  EXPECT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.out.view(), "/dev/null\nC");
  EXPECT_EQ(result.err.view(), "to-err\n");

  command.err = process::Stream::Null;
  EXPECT_EQ(process::Run(command).err.view(), "");
}

TEST(Run, DrainsHugeOutputWhileTheChildRuns) {
  // Far more than any pipe holds: a runner that waits before reading blocks forever.
  const process::Result result = runShell("head -c 300000000 /dev/zero; echo end");
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.out.size(), 300000004u);
  EXPECT_EQ(result.out.view().substr(300000000), "end\n");
}

TEST(Run, CapturesOutputWrittenALineAtATime) {
  // A write per line, as flatpak writes its history, on both streams at
  // once, some of them after a pause: every byte arrives, in order.
  const process::Result result = runShell(
      "i=0; while [ $i -lt 3000 ]; do echo \"line $i\"; echo \"err $i\" >&2; "
      "[ $((i % 1000)) = 999 ] && sleep 0.01; i=$((i + 1)); done",
      process::Stream::Capture);
  ASSERT_TRUE(result.ok()) << result.error;
  std::string out, err;
  for (int i = 0; i < 3000; ++i) {
    out += "line " + std::to_string(i) + "\n";
    err += "err " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(result.out.view(), out);
  EXPECT_EQ(result.err.view(), err);
}

TEST(Run, ReturnsWhenTheChildEndsThoughAGrandchildHoldsThePipe) {
  const auto start = std::chrono::steady_clock::now();
  const process::Result result = runShell("echo before; (sleep 20; echo late) & echo after; exit 4");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  EXPECT_EQ(result.error, "exit status 4");
  EXPECT_EQ(result.out.view(), "before\nafter\n");
}

TEST(Run, LeavesInheritedStreamsToTheChild) {
  // Nothing captured: what the child writes goes to our own standard output.
  const process::Result result = runShell("exit 0", process::Stream::Inherit);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.out.size(), 0u);
}

// The test process's own signal set-up, changed for one test: SIGINT and
// SIGPIPE ignored, SIGUSR1 blocked, as a parent may hand them to rollwise.
class OddSignals {
 public:
  OddSignals() {
    for (int signal : {SIGINT, SIGPIPE}) saved_.push_back(std::signal(signal, SIG_IGN));
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &usr1, &mask_);
  }
  ~OddSignals() {
    std::signal(SIGINT, saved_[0]);
    std::signal(SIGPIPE, saved_[1]);
    ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
  }
  OddSignals(const OddSignals&) = delete;
  OddSignals& operator=(const OddSignals&) = delete;

 private:
  std::vector<void (*)(int)> saved_;
  sigset_t mask_{};
};

TEST(Run, StartsEveryChildWithDefaultSignalsAndNoneBlocked) {
  const OddSignals odd;
  for (const bool interactive : {false, true}) {
    SCOPED_TRACE(interactive ? "interactive" : "captured");
    process::Command command = process::MakeCommand("/bin/grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"});
    command.out = process::Stream::Capture;
    command.interactive = interactive;
    const process::Result result = process::Run(command);
    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.out.view(), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
  }
}

TEST(Run, FailsWhenTheChildCannotBeWaitedFor) {
  // With SIGCHLD ignored the system reaps the child by itself: its status
  // is lost, and a run that cannot tell success is a failure.
  void (*const saved)(int) = std::signal(SIGCHLD, SIG_IGN);
  const process::Result captured = runShell("exit 3");
  const process::Result inherited = runShell("exit 3", process::Stream::Inherit);
  std::signal(SIGCHLD, saved);
  for (const process::Result* result : {&captured, &inherited}) {
    EXPECT_EQ(result->outcome, process::Outcome::WaitFailed);
    EXPECT_EQ(result->error, "wait: No child processes");
  }
}

// Descriptor 3 held open without close-on-exec for one test, as a parent
// may leave it, whatever the test runner had there, which is put back.
class OpenDescriptorThree {
 public:
  OpenDescriptorThree() {
    if (::fcntl(3, F_GETFD) != -1) saved_ = ::fcntl(3, F_DUPFD_CLOEXEC, 10);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // dup2 leaves close-on-exec off on the copy.
    if (null < 0 || ::dup2(null, 3) != 3) ADD_FAILURE() << "cannot put /dev/null on descriptor 3";
    if (null != 3) ::close(null);
  }
  ~OpenDescriptorThree() {
    if (saved_ >= 0) {
      ::dup2(saved_, 3);
      ::close(saved_);
    } else {
      ::close(3);
    }
  }
  OpenDescriptorThree(const OpenDescriptorThree&) = delete;
  OpenDescriptorThree& operator=(const OpenDescriptorThree&) = delete;

 private:
  int saved_ = -1;
};

TEST(Run, ClosesEveryInheritedDescriptorAboveTheStandardThree) {
  // The first one above the standard three, exactly, and a high one.
  const OpenDescriptorThree three;
  const int high = ::fcntl(3, F_DUPFD, 100);
  ASSERT_GE(high, 100);
  const std::string probe = "for n in 3 " + std::to_string(high) +
                            "; do [ -e /proc/$$/fd/$n ] && echo \"$n open\"; done; echo checked";
  for (const bool interactive : {false, true}) {
    process::Command command = shell(probe);
    command.interactive = interactive;
    EXPECT_EQ(process::Run(command).out.view(), "checked\n") << (interactive ? "interactive" : "captured");
  }
  ::close(high);
}

TEST(Run, KillsTheWholeGroupOfAChildPastItsTimeLimit) {
  // The child and what it started ignore SIGTERM: only SIGKILL ends them.
  process::Command command =
      shell("trap '' TERM; sleep 30 & echo $!; echo $$; sleep 30; wait");
  command.timeout = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  const process::Result result = process::Run(command);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(result.outcome, process::Outcome::TimedOut);
  EXPECT_EQ(result.error, "signal: killed");
  const std::vector<std::string> pids = harness::Lines(std::string(result.out.view()));
  ASSERT_EQ(pids.size(), 2u);
  for (const std::string& pid : pids) EXPECT_TRUE(endsSoon(std::stoi(pid))) << pid << " outlived the limit";
}

TEST(Run, TellsATimeOutOnlyOfTheLimitsOwnKill) {
  // Under a time limit, a child that a signal ends, even a SIGKILL sent by
  // another hand, or that fails at once, ended on its own.
  using process::Outcome;
  struct Case {
    std::string script;
    Outcome outcome;
    std::string error;
  };
  const Case cases[] = {
      {"kill -KILL $$", Outcome::Signaled, "signal: killed"},
      {"kill -TERM $$", Outcome::Signaled, "signal: terminated"},
      {"sleep 0.1; kill -KILL $$", Outcome::Signaled, "signal: killed"},
      {"exit 1", Outcome::Exited, "exit status 1"},
      {"sleep 30", Outcome::TimedOut, "signal: killed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    process::Command command = shell(c.script);
    command.timeout = std::chrono::milliseconds(400);
    const process::Result result = process::Run(command);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.error, c.error);
  }
}

TEST(Run, EndsWhatACapturedChildLeftInItsGroupOnceItHasEnded) {
  // The child answers, leaves a subshell and its sleep behind, and exits;
  // with a time limit (a completion's query) and without one alike.
  for (const int limitMs : {0, 5000}) {
    SCOPED_TRACE(limitMs);
    process::Command command = shell("(trap '' TERM; sleep 30) & echo $!; echo answer");
    command.timeout = std::chrono::milliseconds(limitMs);
    const auto start = std::chrono::steady_clock::now();
    const process::Result result = process::Run(command);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_TRUE(result.ok()) << result.error;
    const std::vector<std::string> lines = harness::Lines(std::string(result.out.view()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "answer");
    EXPECT_TRUE(endsSoon(std::stoi(lines[0]))) << "the subshell outlived the query";
  }
}

TEST(Run, HandsTheOutputOnAsItComesWithinTheBound) {
  struct Case {
    std::string script;
    size_t bound;
    process::Outcome outcome;
    size_t handed;  // bytes handed on in all
  };
  const Case cases[] = {
      // More than a pipe holds, so that it cannot all arrive in one read
      // however late the runner looks.
      {"i=0; while [ $i -lt 20000 ]; do echo \"line $i\"; i=$((i + 1)); done", 0, process::Outcome::Exited, 0},
      {"head -c 3000000 /dev/zero", 0, process::Outcome::Exited, 3000000},
      {"head -c 3000000 /dev/zero", 1 << 20, process::Outcome::TooLarge, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    process::Command command = shell(c.script);
    std::string handed;
    size_t pieces = 0;
    command.onOutput = [&](std::string_view piece) {
      handed += piece;
      ++pieces;
    };
    command.maxCapture = c.bound;
    const process::Result result = process::Run(command);
    EXPECT_EQ(result.outcome, c.outcome) << result.error;
    EXPECT_EQ(result.out.size(), 0u);
    EXPECT_GT(pieces, 1u);
    if (c.bound != 0) EXPECT_LE(handed.size(), c.bound);
    else if (c.handed != 0) EXPECT_EQ(handed, std::string(c.handed, '\0'));
    else EXPECT_EQ(handed, process::Run(shell(c.script)).out.view());
  }
}

TEST(Run, EndsTheChildWhenTheOutputsTakerThrows) {
  process::Command command = shell("echo $$; (trap '' TERM; sleep 30) & echo $!; sleep 30");
  std::vector<std::string> pids;
  command.onOutput = [&](std::string_view piece) {
    for (const std::string& pid : harness::Lines(std::string(piece))) pids.push_back(pid);
    if (pids.size() == 2) throw std::length_error("enough");
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(process::Run(command), std::length_error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_EQ(pids.size(), 2u);
  for (const std::string& pid : pids) EXPECT_TRUE(endsSoon(std::stoi(pid))) << pid;
}

TEST(Run, TicksWhileTheChildIsSilent) {
  process::Command command = shell("sleep 0.5; echo done");
  int ticks = 0;
  command.onTick = [&] { ++ticks; };
  command.tickEvery = std::chrono::milliseconds(50);
  const process::Result result = process::Run(command);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.out.view(), "done\n");
  EXPECT_GE(ticks, 5);
  EXPECT_LE(ticks, 11);
}

TEST(Run, StartsAQueryThatRunsBesideAnother) {
  // The first writes more than its pipe holds before the second is run to
  // its end: it waits for its reader, and loses nothing.
  process::Running first = process::Start(shell("head -c 1000000 /dev/zero; echo first"));
  const process::Result second = runShell("echo second");
  const process::Result firstResult = first.wait();
  EXPECT_EQ(second.out.view(), "second\n");
  ASSERT_TRUE(firstResult.ok()) << firstResult.error;
  EXPECT_EQ(firstResult.out.size(), 1000006u);
  // One let go of unwaited is ended, with what it started.
  TempDir dir;
  {
    const process::Running unwaited = process::Start(shell("(sleep 30) & echo $! > '" + (dir / "pid") + "'; sleep 30"));
    for (int i = 0; i < 500 && harness::ReadFile(dir / "pid").empty(); ++i) ::usleep(10000);
  }
  const std::string left = harness::ReadFile(dir / "pid");
  ASSERT_FALSE(left.empty());
  EXPECT_TRUE(endsSoon(std::stoi(left)));
  const process::Result failed = process::Start(process::MakeCommand("/nonexistent/tool", {})).wait();
  EXPECT_EQ(failed.outcome, process::Outcome::NotStarted);
}

TEST(Run, GivesAStartedQueryReadAfterItsLimitAMomentToFinish) {
  // It fills its pipe at once and waits for its reader, who comes only
  // after its limit: that wait is not its own, and it is not killed for it.
  process::Command filling = shell("head -c 1000000 /dev/zero; echo done");
  filling.timeout = std::chrono::milliseconds{200};
  process::Running late = process::Start(filling);
  ::usleep(400000);
  const process::Result read = late.wait();
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.out.size(), 1000005u);
  // One that hangs is killed all the same, soon after it is read.
  process::Command hanging = shell("sleep 30");
  hanging.timeout = std::chrono::milliseconds{200};
  process::Running hung = process::Start(hanging);
  ::usleep(400000);
  const auto start = std::chrono::steady_clock::now();
  const process::Result killed = hung.wait();
  EXPECT_EQ(killed.outcome, process::Outcome::TimedOut);
  EXPECT_EQ(killed.error, "signal: killed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(Run, StopsCapturingPastTheBound) {
  constexpr size_t kBound = 1 << 20;
  struct Case {
    std::string script;
    process::Outcome outcome;
    std::string error;  // empty: the run succeeded
    bool listsPids;  // its standard error names processes that must be gone
  };
  const std::string exact = "head -c " + std::to_string(kBound) + " /dev/zero";
  const std::string oneMore = "head -c " + std::to_string(kBound + 1) + " /dev/zero";
  const std::string tooLarge(process::kCaptureTooLarge);
  using process::Outcome;
  const Case cases[] = {
      {exact, Outcome::Exited, "", false},
      {oneMore, Outcome::TooLarge, tooLarge, false},
      {exact + " >&2", Outcome::Exited, "", false},
      {oneMore + " >&2", Outcome::TooLarge, tooLarge, false},
      // A flood that ignores SIGTERM, from a grandchild that would outlive its parent.
      {"trap '' TERM; echo $$ >&2; yes & echo $! >&2; wait", Outcome::TooLarge, tooLarge, true},
      // A grandchild that writes nothing, so no broken pipe ends it: only
      // the kill of the whole group does.
      {"trap '' TERM; echo $$ >&2; sleep 30 & echo $! >&2; " + oneMore + "; wait", Outcome::TooLarge, tooLarge,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    process::Command command = shell(c.script);
    command.maxCapture = kBound;
    const auto start = std::chrono::steady_clock::now();
    const process::Result result = process::Run(command);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.ok(), c.error.empty());
    EXPECT_EQ(result.error, c.error);
    EXPECT_LE(result.out.size(), kBound + 1);
    EXPECT_LE(result.err.size(), kBound + 1);
    if (c.listsPids) {
      const std::vector<std::string> pids = harness::Lines(std::string(result.err.view()));
      EXPECT_EQ(pids.size(), 2u);
      for (const std::string& pid : pids) EXPECT_TRUE(endsSoon(std::stoi(pid))) << pid << " outlived the bound";
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define ROLLWISE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROLLWISE_ADDRESS_SANITIZER 1
#endif
#endif

TEST(Run, ReportsACaptureThatRunsOutOfMemoryInsteadOfAborting) {
#ifdef ROLLWISE_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer needs far more address space than any limit here allows";
#else
  // Room for 64 MiB more than the test holds now, and a child writing 256 MiB.
  const long pageKiB = ::sysconf(_SC_PAGESIZE) / 1024;
  const long heldKiB = std::stol(harness::ReadFile("/proc/self/statm")) * pageKiB;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(heldKiB + 64 * 1024) * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
  const process::Result result = runShell("head -c 268435456 /dev/zero");
  ::setrlimit(RLIMIT_AS, &saved);
  EXPECT_EQ(result.outcome, process::Outcome::OutOfMemory);
  EXPECT_EQ(result.error, process::kCaptureOutOfMemory);
  EXPECT_LT(result.out.size(), 64u << 20);
#endif
}

TEST(Run, PassesSigtermAndSighupToAnInteractiveChildAndPutsTheSignalsBack) {
  for (const char* signal : {"TERM", "HUP"}) {
    SCOPED_TRACE(signal);
    struct sigaction before[4] {};
    const int watched[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
    for (size_t i = 0; i < 4; ++i) ::sigaction(watched[i], nullptr, &before[i]);
    // The child signals us, its parent; we pass the signal back to it, and
    // it ends of it. Were it not passed on, it would sleep on.
    process::Command command =
        shell(std::string("kill -") + signal + " $PPID; sleep 10 & wait", process::Stream::Null);
    command.interactive = true;
    const process::Result result = process::Run(command);
    EXPECT_EQ(result.error, std::string("signal: ") + (signal[0] == 'T' ? "terminated" : "hangup"));
    for (size_t i = 0; i < 4; ++i) {
      struct sigaction after {};
      ::sigaction(watched[i], nullptr, &after);
      EXPECT_EQ(after.sa_handler, before[i].sa_handler) << "signal " << watched[i];
    }
    sigset_t blocked;
    ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, SIGTERM));
    EXPECT_FALSE(sigismember(&blocked, SIGHUP));
  }
}

// The wait status of a process of its own that runs `body`, which a
// signal is expected to end, and then exits with status 0.
int statusOfAChildRunning(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

// A query that says who it is in `pidFile`, and sleeps; started, and once
// it has said so, returned running.
process::Running sleepingQuery(const std::string& pidFile) {
  process::Running running = process::Start(shell("echo $$ > '" + pidFile + "'; exec sleep 30"));
  for (int i = 0; i < 500 && harness::ReadFile(pidFile).empty(); ++i) ::usleep(10000);
  return running;
}

TEST(Run, EndsEveryQueryGroupStillWatchedWhenASignalEndsTheProgram) {
  // Ctrl-C while a query runs: its group is ended, whatever ran and ended
  // before it, and the signal then ends the program as it would have.
  struct Case {
    const char* name;
    int inARowBefore;     // queries run to their end before it
    bool besideAnEndedOne;  // another started beside it has ended and been reaped
  };
  const Case cases[] = {
      {"alone", 0, false},
      {"beside one already reaped", 0, true},
      // More, one after another, than the runner watches at once.
      {"after many in a row", 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const int status = statusOfAChildRunning([&] {
      for (int i = 0; i < c.inARowBefore; ++i) (void)runShell("exit 0");
      std::optional<process::Running> beside;
      if (c.besideAnEndedOne) beside.emplace(process::Start(shell("echo beside")));
      const process::Running query = sleepingQuery(dir / "pid");
      if (beside) (void)beside->wait();
      ::raise(SIGINT);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    const std::string pid = harness::ReadFile(dir / "pid");
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(endsSoon(std::stoi(pid))) << "the query outlived the signal";
  }
}

void exitWith42(int) { ::_exit(42); }

TEST(Run, PutsTheEndingSignalsBackOnceNoQueryRuns) {
  // The program's own action for SIGINT (here: exit with 42), taken over
  // while the queries run, is its own again once the last has ended.
  TempDir dir;
  const int status = statusOfAChildRunning([&] {
    ::signal(SIGINT, exitWith42);
    process::Running first = process::Start(shell("echo first"));
    process::Running second = sleepingQuery(dir / "pid");
    (void)first.wait();
    struct sigaction during {};
    ::sigaction(SIGINT, nullptr, &during);
    if (during.sa_handler == exitWith42) ::_exit(1);  // not taken while a query runs
    second = process::Start(shell("echo second"));  // the sleeping one is let go of, and ended
    (void)second.wait();
    ::raise(SIGINT);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << status;
}

}  // namespace
