// SPDX-License-Identifier: MIT
// The progress line while the history is read: on a terminal only, erased
// before anything else is written, telling when flatpak falls silent, and
// gone with everything flatpak started on a Ctrl-C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/harness.h"

namespace {

using harness::FakeFlatpak;
using harness::Outcome;

// Six builds, one every 0.4 s, as flatpak writes them over a slow network.
constexpr const char* kSlowHistory =
    "for i in 6 5 4 3 2 1; do\n"
    "  printf '    Commit: c%s\\n   Subject: Build %s\\n      Date: 2021-03-0%s 05:06:07 +0000\\n\\n' $i $i $i\n"
    "  sleep 0.4\n"
    "done\n";

std::string listing() {
  std::string lines;
  for (int i = 6; i >= 1; --i)
    lines += "Date: 2021-03-0" + std::to_string(i) + " 05:06:07 Version: c" + std::to_string(i) + "\n";
  return lines;
}

harness::Env fakeFirst(const FakeFlatpak& flatpak, const std::string& locale) {
  return {"PATH=" + flatpak.dir() + "/bin:/usr/bin:/bin", "LC_ALL=" + locale};
}

// rollwise on a pseudo-terminal: what the terminal showed, "\r\n" and all.
Outcome onTerminal(const FakeFlatpak& flatpak, const std::vector<std::string>& args, const std::string& locale) {
  std::vector<std::string> argv = {PTY_RUN_BINARY, "--timeout", "30", "--", harness::RollwiseBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return harness::RunInFiles(argv, fakeFirst(flatpak, locale));
}

TEST(Progress, IsShownOnATerminalOnlyAndErasedBeforeTheListing) {
  struct Case {
    const char* locale;
    const char* reading;  // the line as it first shows
  };
  const Case cases[] = {
      {"C.UTF-8", "\r\033[KReading the history of org.test.Hello from flathub\u2026 "},
      {"C", "\r\033[KReading the history of org.test.Hello from flathub... "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "script", kSlowHistory);
    const Outcome terminal = onTerminal(flatpak, {"get-versions", "org.test.Hello"}, c.locale);
    EXPECT_EQ(terminal.status, 0) << terminal.error;
    // Redrawn in place as the builds come, never for the first second, and
    // erased before the first line of the listing.
    EXPECT_THAT(terminal.out, testing::HasSubstr(std::string(c.reading)));
    EXPECT_THAT(terminal.out, testing::MatchesRegex("(\r\033\\[KReading [^\r\n]* [1-6] builds?, [12] s)+"
                                                    "\r\033\\[KDate: 2021-03-06 05:06:07 Version: c6\r\n.*"));
    EXPECT_THAT(terminal.out, testing::Not(testing::HasSubstr(" 0 builds, 0 s")));

    // Off a terminal, nothing of it: the listing alone, byte for byte.
    const Outcome files = flatpak.run({"get-versions", "org.test.Hello"});
    EXPECT_EQ(files.status, 0) << files.err;
    EXPECT_EQ(files.out, listing());
    EXPECT_EQ(files.err, "");
  }
}

TEST(Progress, IsNeverPartOfACompletion) {
  // The shell runs the request with the terminal as its standard error:
  // the commits come, and nothing else.
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "script", kSlowHistory);
  const Outcome terminal = onTerminal(flatpak, {"__complete", "org.test.Hello", "-v", ""}, "C.UTF-8");
  EXPECT_EQ(terminal.status, 0) << terminal.error;
  EXPECT_THAT(terminal.out, testing::StartsWith("c6\t2021-03-06 05:06:07\r\n"));
  EXPECT_THAT(terminal.out, testing::Not(testing::HasSubstr("Reading")));
  EXPECT_THAT(terminal.out, testing::Not(testing::HasSubstr("\033")));
}

TEST(Progress, IsErasedBeforeARollbackGoesOn) {
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "script", kSlowHistory);
  flatpak.set("update", "script", "printf '%s\\n' \"${2#--commit=}\" > \"$dir/info.stdout\"\n");
  const Outcome terminal = onTerminal(flatpak, {"org.test.Hello"}, "C.UTF-8");
  EXPECT_EQ(terminal.status, 0) << terminal.error << terminal.out;
  EXPECT_THAT(terminal.out, testing::MatchesRegex("(\r\033\\[KReading [^\r\n]*)+"
                                                  "\r\033\\[KDowngrading  org.test.Hello to  c5\r\n.*"));
}

TEST(Progress, SaysWhenFlatpakFallsSilentAndEndsCleanlyOnCtrlC) {
  // One build, then nothing: a server that has stopped answering. What the
  // query started, and the query itself, say who they are.
  const std::string stalls =
      "printf '    Commit: c1\\n      Date: 2021-03-01 05:06:07 +0000\\n'\n"
      "echo $$ >> \"$dir/left\"; sleep 60 & echo $! >> \"$dir/left\"\n"
      "echo $PPID > \"$dir/rollwise.pid\"\nwait\n";
  struct Case {
    const char* name;
    std::string script;
    std::string shown;  // what the line shows when Ctrl-C is pressed
  };
  const Case cases[] = {
      {"silent", stalls, "Nothing from flatpak for 10 s (Ctrl-C stops): org.test.Hello, 1 build, "},
      // The query fails at first, as beside a list that makes a repository,
      // and it is the second asking that stalls.
      {"asked again", "[ -e \"$dir/asked\" ] || { touch \"$dir/asked\"; exit 1; }\n" + stalls,
       "Reading the history of org.test.Hello from flathub\u2026 1 build, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "script", c.script);
    harness::TempDir streams;
    std::vector<std::string> argv = {PTY_RUN_BINARY, "--timeout", "40", "--", harness::RollwiseBinary(),
                                     "get-versions", "org.test.Hello"};
    harness::Started started({.argv = argv, .env = fakeFirst(flatpak, "C.UTF-8"), .out = streams / "out",
                              .err = streams / "err"});
    for (int i = 0; i < 300 && harness::ReadFile(streams / "out").find(c.shown) == std::string::npos; ++i)
      ::usleep(100000);
    ASSERT_THAT(harness::ReadFile(streams / "out"), testing::HasSubstr(c.shown));
    // Ctrl-C: SIGINT to the terminal's foreground group, which rollwise leads.
    const int rollwise = std::stoi(harness::ReadFile(flatpak.dir() + "/rollwise.pid"));
    ASSERT_EQ(::kill(-rollwise, SIGINT), 0);
    const Outcome outcome = started.wait();
    EXPECT_EQ(outcome.status, 128 + SIGINT) << outcome.error;
    // The line is gone from the terminal, and so is everything flatpak started.
    EXPECT_THAT(harness::ReadFile(streams / "out"), testing::EndsWith(" s\r\033[K"));
    for (const std::string& pid : harness::Lines(harness::ReadFile(flatpak.dir() + "/left"))) {
      bool gone = false;
      for (int i = 0; i < 200 && !gone; ++i) {
        gone = ::kill(std::stoi(pid), 0) != 0;
        if (!gone) ::usleep(10000);
      }
      EXPECT_TRUE(gone) << pid << " outlived the Ctrl-C";
      if (!gone) ::kill(std::stoi(pid), SIGKILL);
    }
  }
}

// The state letter of a process in /proc ("T" once stopped); empty once it
// is gone.
std::string stateOf(const std::string& pid) {
  const std::string stat = harness::ReadFile("/proc/" + pid + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? "" : stat.substr(close + 2, 1);
}

// The state it is in once it has changed to `wanted` or two seconds have
// passed: a signal takes effect soon, but not at once.
std::string stateSoon(const std::string& pid, const std::string& wanted) {
  for (int i = 0; i < 200 && stateOf(pid) != wanted; ++i) ::usleep(10000);
  return stateOf(pid);
}

// Whether the file grows within two seconds.
bool grows(const std::string& path) {
  const size_t size = harness::ReadFile(path).size();
  for (int i = 0; i < 200; ++i) {
    if (harness::ReadFile(path).size() > size) return true;
    ::usleep(10000);
  }
  return false;
}

TEST(Progress, StopsWithTheQueryOnCtrlZAndGoesOnWithItOnFg) {
  // A shell with job control runs rollwise in the foreground. Ctrl-Z stops
  // its process group, which the history query, in a group of its own, is
  // not part of: rollwise erases the line and stops the query with itself,
  // and `fg` continues both. The query marks each moment it runs in
  // "ticks", until it is let finish.
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "script",
              "printf '    Commit: c1\\n      Date: 2021-03-01 05:06:07 +0000\\n'\n"
              "echo $PPID > \"$dir/rollwise.pid\"; echo $$ > \"$dir/query.pid\"\n"
              "while [ ! -e \"$dir/go\" ]; do echo x >> \"$dir/ticks\"; sleep 0.05; done\n");
  const std::string shell =
      "set -m\n\"$ROLLWISE\" get-versions org.test.Hello\necho \"<stopped $?>\"\n"
      "while [ ! -e \"$dir/fg\" ]; do sleep 0.05; done\nfg >/dev/null\necho \"<status $?>\"\n";
  harness::TempDir streams;
  harness::Env env = fakeFirst(flatpak, "C.UTF-8");
  env.insert(env.end(), {"ROLLWISE=" + harness::RollwiseBinary(), "dir=" + flatpak.dir()});
  harness::Started started({.argv = {PTY_RUN_BINARY, "--timeout", "40", "--", "/bin/bash", "-c", shell},
                            .env = env,
                            .out = streams / "out",
                            .err = streams / "err"});
  auto waitToSee = [&](const std::string& text) {
    for (int i = 0; i < 300 && harness::ReadFile(streams / "out").find(text) == std::string::npos; ++i)
      ::usleep(100000);
    return harness::ReadFile(streams / "out").find(text) != std::string::npos;
  };
  ASSERT_TRUE(waitToSee("Reading the history of org.test.Hello")) << harness::ReadFile(streams / "out");
  const std::string query = harness::Lines(harness::ReadFile(flatpak.dir() + "/query.pid")).at(0);
  const int rollwise = std::stoi(harness::ReadFile(flatpak.dir() + "/rollwise.pid"));
  // Ctrl-Z: SIGTSTP to the terminal's foreground group, which rollwise leads.
  ASSERT_EQ(::kill(-rollwise, SIGTSTP), 0);
  ASSERT_TRUE(waitToSee("<stopped 148>")) << harness::ReadFile(streams / "out");
  // The line is gone before the shell says what stopped.
  const std::string shown = harness::ReadFile(streams / "out");
  EXPECT_THAT(shown.substr(0, shown.find("Stopped")), testing::MatchesRegex(".* s\r\033\\[K(\r\n)?(\\[1\\]\\+ *)?"));
  EXPECT_EQ(stateSoon(query, "T"), "T");
  EXPECT_FALSE(grows(flatpak.dir() + "/ticks")) << "the query ran on while rollwise was stopped";

  harness::WriteFile(flatpak.dir() + "/fg", "");
  EXPECT_TRUE(grows(flatpak.dir() + "/ticks")) << "the query stayed stopped";
  EXPECT_NE(stateOf(query), "T");
  harness::WriteFile(flatpak.dir() + "/go", "");
  const Outcome outcome = started.wait();
  EXPECT_EQ(outcome.status, 0) << outcome.error;
  EXPECT_THAT(harness::ReadFile(streams / "out"),
              testing::HasSubstr("Date: 2021-03-01 05:06:07 Version: c1\r\n<status 0>"));
}

}  // namespace
