// The child-process runner: search-path lookup, stream wiring, and the
// error text of every way a child can fail.
#include "process/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
      // Read before chdir, since the destructor needs the directory the test started in.
      oldCwd_ = ::getcwd(buffer, sizeof buffer);
      // ASSERT macros return from the function and cannot be used in a constructor, so the failure
      // is recorded and the test goes on.
      if (::chdir(cwd.c_str()) != 0) ADD_FAILURE() << "chdir " << cwd;
    }
  }
  ~SearchPath() {
    ::setenv("PATH", old_.c_str(), 1);
    // An empty oldCwd_ means no directory was asked for, so there is nothing to go back to.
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
    // Written without the executable flag: the lookup must pass over it and keep searching.
    WriteFile(dir / "plain/tool", "not executable\n");
    // Creating keep makes tool itself a directory. Directories usually carry execute permission,
    // so a check of permission alone would take this one for a program.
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
  // In the third case plain/tool is not executable and isdir/tool is a directory, so other/tool
  // wins before abs is reached. Order also decides the relative cases: rel before abs is refused
  // outright, not skipped in favour of abs, while abs before rel succeeds.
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
    // Lives to the end of the iteration, so both MakeCommand and Run see this case's PATH and
    // working directory, and the next case starts from the restored ones.
    SearchPath path(c.path, dir.path());
    const process::Command command = process::MakeCommand("tool", {"x"});
    EXPECT_EQ(command.path, c.resolved.empty() ? "" : dir / c.resolved);
    EXPECT_EQ(command.lookupError, c.error);
    // The first argument stays the name as it was asked for, not the resolved path, even when the
    // lookup fails.
    EXPECT_EQ(command.argv, (std::vector<std::string>{"tool", "x"}));
    if (!c.error.empty()) {
      // A failed lookup is carried in the command, and Run reports it with the same text.
      EXPECT_EQ(process::Run(command).error, c.error);
    }
  }
}

TEST_F(LookupFixture, RefusesAnEmptyEntryThatFindsTheWorkingDirectory) {
  WriteFile(dir / "tool", "#!/bin/sh\n", true);
  // An empty entry at the start, one at the end and a plain dot all mean the working directory,
  // which now does hold a tool. The answer must be the refusal, not "not found".
  for (const std::string& path : {std::string(":/nonexistent"), std::string("/nonexistent:"), std::string(".")}) {
    SearchPath searchPath(path, dir.path());
    EXPECT_EQ(process::MakeCommand("tool", {}).lookupError,
              "exec: \"tool\": cannot run executable found relative to current directory")
        << path;
  }
}

// Standard error is captured whatever is chosen for standard output.
process::Result runShell(const std::string& script, process::Stream out = process::Stream::Capture) {
  process::Command command = process::MakeCommand("/bin/sh", {"-c", script});
  command.out = out;
  command.err = process::Stream::Capture;
  return process::Run(command);
}

TEST(Run, DescribesHowTheChildEnded) {
  struct Case {
    std::string script;
    bool ok;
    std::string error;
  };
  // $$ is the shell itself, so each signal ends the direct child and not something it started. The
  // core limit of 0 keeps "(core dumped)" out of the segmentation fault's text.
  const Case cases[] = {
      {"exit 0", true, ""},
      {"exit 3", false, "exit status 3"},
      {"exit 255", false, "exit status 255"},
      {"kill -KILL $$", false, "signal: killed"},
      {"kill -TERM $$", false, "signal: terminated"},
      {"kill -HUP $$", false, "signal: hangup"},
      {"ulimit -c 0; kill -SEGV $$", false, "signal: segmentation fault"},
  };
  for (const Case& c : cases) {
    const process::Result result = runShell(c.script);
    EXPECT_EQ(result.ok, c.ok) << c.script;
    EXPECT_EQ(result.error, c.error) << c.script;
  }
}

TEST(Run, SaysWhenACoreWasDumped) {
  TempDir dir;
  const process::Result result = runShell("cd '" + dir.path() + "' && ulimit -c unlimited && kill -ABRT $$");
  // The system's settings decide whether and where a core is written, and a hard limit can make
  // ulimit fail before the kill is reached. Without a core file there is nothing to check.
  if (!harness::Exists(dir / "core")) GTEST_SKIP() << "this machine writes no core files into the working directory";
  EXPECT_EQ(result.error, "signal: aborted (core dumped)");
}

TEST(Run, NeverHandsAFileOfUnknownFormatToAShell) {
  TempDir dir;
  // With no #! line the kernel refuses to execute the file. The execvp family would then retry it
  // through sh, and the echo would show up in the output checked below.
  WriteFile(dir / "flatpak", "echo this would run if a shell took it\n", true);
  const process::Result result = process::Run(process::MakeCommand(dir / "flatpak", {}));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "fork/exec " + (dir / "flatpak") + ": Exec format error");
  EXPECT_EQ(result.out.view(), "");

  // The script exists, but the kernel reports its missing interpreter as a missing file, and the
  // error names the script.
  WriteFile(dir / "unreadable", "#!/nonexistent/interpreter\n", true);
  EXPECT_EQ(process::Run(process::MakeCommand(dir / "unreadable", {})).error,
            "fork/exec " + (dir / "unreadable") + ": No such file or directory");
}

TEST(Run, WiresEachStreamAsAsked) {
  // readlink shows where standard input leads and ends its line; printf adds no newline, hence
  // "/dev/null\nC" below.
  process::Command command = process::MakeCommand(
      "/bin/sh", {"-c", "readlink /proc/self/fd/0; echo to-err >&2; printf '%s' \"$LC_ALL\""});
  command.out = process::Stream::Capture;
  command.err = process::Stream::Capture;
  // The same variable twice: the later value must be the one the child sees.
  command.env = {"LC_ALL=de_DE.UTF-8", "LC_ALL=C"};
  const process::Result result = process::Run(command);
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.out.view(), "/dev/null\nC");
  EXPECT_EQ(result.err.view(), "to-err\n");

  command.err = process::Stream::Null;
  EXPECT_EQ(process::Run(command).err.view(), "");
}

TEST(Run, DrainsHugeOutputWhileTheChildRuns) {
  // Far more than any pipe holds: a runner that waits before reading blocks forever.
  const process::Result result = runShell("head -c 300000000 /dev/zero; echo end");
  ASSERT_TRUE(result.ok) << result.error;
  // 300000000 zero bytes, plus four for "end" and its newline.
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
  ASSERT_TRUE(result.ok) << result.error;
  std::string out, err;
  for (int i = 0; i < 3000; ++i) {
    out += "line " + std::to_string(i) + "\n";
    err += "err " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(result.out.view(), out);
  EXPECT_EQ(result.err.view(), err);
}

// The background subshell inherits the pipe's write end, so end of file would come only after 20
// seconds. The runner must go by the child's own exit, yet still collect "after", written just
// before it. The 10-second bound tells the two apart.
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
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.out.size(), 0u);
}

}  // namespace
