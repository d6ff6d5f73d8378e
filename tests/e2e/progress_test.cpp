// SPDX-License-Identifier: MIT
// The progress line while the history is read: on a terminal only, and
// there only in the foreground, erased before anything else is written and
// when it is let go of, within the terminal's width and whole characters,
// telling when flatpak falls silent, and gone with everything flatpak
// started on a Ctrl-C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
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

// A terminal that takes escape sequences, whatever the tests run under.
harness::Env fakeFirst(const FakeFlatpak& flatpak, const harness::Env& locale) {
  harness::Env env = {"PATH=" + flatpak.dir() + "/bin:/usr/bin:/bin", "TERM=xterm-256color"};
  env.insert(env.end(), locale.begin(), locale.end());
  return env;
}

harness::Env fakeFirst(const FakeFlatpak& flatpak, const std::string& locale) {
  return fakeFirst(flatpak, harness::Env{"LC_ALL=" + locale});
}

// rollwise on a pseudo-terminal: what the terminal showed, "\r\n" and all.
Outcome onTerminal(const FakeFlatpak& flatpak, const std::vector<std::string>& args, const harness::Env& env,
                   int columns = 80) {
  std::vector<std::string> argv = {PTY_RUN_BINARY, "--timeout", "30", "--columns", std::to_string(columns), "--",
                                   harness::RollwiseBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return harness::RunInFiles(argv, fakeFirst(flatpak, env));
}

Outcome onTerminal(const FakeFlatpak& flatpak, const std::vector<std::string>& args, const std::string& locale) {
  return onTerminal(flatpak, args, harness::Env{"LC_ALL=" + locale});
}

// Each text the line showed, from what the terminal was sent before the
// first line end: the pieces after each erase.
std::vector<std::string> linesDrawn(const std::string& terminal) {
  const std::string before = terminal.substr(0, terminal.find("\r\033[KDate: "));
  std::vector<std::string> drawn;
  for (size_t at = before.find("\r\033[K"); at != std::string::npos;) {
    const size_t from = at + 4;
    at = before.find("\r\033[K", from);
    drawn.push_back(before.substr(from, at == std::string::npos ? std::string::npos : at - from));
  }
  return drawn;
}

// The columns a text takes, and whether it is whole UTF-8: a character cut
// in its middle leaves a lead byte without all that must follow it.
struct Measured {
  size_t columns = 0;
  bool whole = true;
};

Measured measured(const std::string& text) {
  Measured m;
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    bool whole = length != 0 && at + length <= text.size();
    for (size_t i = 1; whole && i < length; ++i) whole = (static_cast<unsigned char>(text[at + i]) & 0xc0) == 0x80;
    if (!whole) m.whole = false;
    ++m.columns;
    at += whole ? length : 1;
  }
  return m;
}

TEST(Progress, IsShownOnATerminalOnlyAndErasedBeforeTheListing) {
  struct Case {
    harness::Env locale;
    const char* reading;  // the line as it first shows
  };
  const char* const utf8 = "\r\033[KReading the history of org.test.Hello from flathub\u2026 ";
  const char* const ascii = "\r\033[KReading the history of org.test.Hello from flathub... ";
  const Case cases[] = {
      {{"LC_ALL=C.UTF-8"}, utf8},
      {{"LC_ALL=C"}, ascii},
      // A variable set but empty counts as unset: the next one decides.
      {{"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"}, utf8},
      {{"LC_ALL=", "LC_CTYPE=C", "LANG=C.UTF-8"}, ascii},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.locale));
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
  // A build whose subject keeps coming, a few letters at a time, for 12 s:
  // flatpak is not silent, though no entry is done.
  const std::string flows =
      "printf '    Commit: c1\\n      Date: 2021-03-01 05:06:07 +0000\\n   Subject: '\n"
      "for i in $(seq 24); do printf 'more '; sleep 0.5; done\n" + stalls;
  struct Case {
    const char* name;
    std::string script;
    std::string shown;  // what the line shows when Ctrl-C is pressed
    int columns = 80;
  };
  const Case cases[] = {
      {"silent", stalls, "Nothing from flatpak for 10 s (Ctrl-C stops): org.test.Hello, 1 build, "},
      // Counted from the last byte, not from the start or from the last
      // entry: told 10 s after the flow stopped, 22 s after the start.
      {"silent after a flow", flows, "Nothing from flatpak for 10 s (Ctrl-C stops): org.test.Hello, 1 build, 2"},
      // The way out comes first where the whole line does not fit.
      {"silent, 40 columns", stalls, "\r\033[KCtrl-C stops; no answer for 10 s: org.t\r", 40},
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
    std::vector<std::string> argv = {PTY_RUN_BINARY, "--timeout", "60", "--columns", std::to_string(c.columns),
                                     "--", harness::RollwiseBinary(), "get-versions", "org.test.Hello"};
    harness::Started started({.argv = argv, .env = fakeFirst(flatpak, "C.UTF-8"), .out = streams / "out",
                              .err = streams / "err"});
    for (int i = 0; i < 400 && harness::ReadFile(streams / "out").find(c.shown) == std::string::npos; ++i)
      ::usleep(100000);
    ASSERT_THAT(harness::ReadFile(streams / "out"), testing::HasSubstr(c.shown));
    // Ctrl-C: SIGINT to the terminal's foreground group, which rollwise leads.
    const int rollwise = std::stoi(harness::ReadFile(flatpak.dir() + "/rollwise.pid"));
    ASSERT_EQ(::kill(-rollwise, SIGINT), 0);
    const Outcome outcome = started.wait();
    EXPECT_EQ(outcome.status, 128 + SIGINT) << outcome.error;
    // The line is gone from the terminal, and so is everything flatpak started.
    EXPECT_THAT(harness::ReadFile(streams / "out"), testing::EndsWith("\r\033[K"));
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

TEST(Progress, FitsTheTerminalWholeCharactersOnly) {
  // Identifiers longer than the terminal is wide, of letters of one byte,
  // two and three (the history is read as any name asks it).
  std::string accented = "org.test.x";  // so that a cut by bytes falls inside a letter
  std::string wide = "org.test.";
  for (int i = 0; i < 60; ++i) {
    accented += "\u00c4";
    wide += "\u4e2d";
  }
  struct Case {
    const char* what;
    std::string name;
    int columns;
    const char* shown;  // in every line drawn
  };
  const Case cases[] = {
      {"a long identifier", "org.test." + std::string(100, 'x'), 80, " builds, "},
      {"two-byte letters", accented, 80, " builds, "},
      {"letters two columns wide", wide, 80, " builds, "},
      // The counts come first where the whole line does not fit.
      {"40 columns", "org.test.Hello", 40, " s: the history of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "script", kSlowHistory);
    const Outcome terminal = onTerminal(flatpak, {"get-versions", c.name}, {"LC_ALL=C.UTF-8"}, c.columns);
    EXPECT_EQ(terminal.status, 0) << terminal.error << terminal.out;
    const std::vector<std::string> drawn = linesDrawn(terminal.out);
    ASSERT_FALSE(drawn.empty()) << terminal.out;
    for (const std::string& line : drawn) {
      SCOPED_TRACE(line);
      EXPECT_THAT(line, testing::HasSubstr(c.shown));
      const Measured m = measured(line);
      EXPECT_TRUE(m.whole);
      // The last column is never reached: a terminal would wrap there.
      const size_t wideCharacters = c.name == wide ? (line.size() - m.columns) / 2 : 0;
      EXPECT_LT(m.columns + wideCharacters, static_cast<size_t>(c.columns));
    }
  }
}

TEST(Progress, NeverShowsAControlOfTheIdentifier) {
  // ESC, and a raw byte 0x9b, which a terminal in 8-bit mode takes for
  // ESC [: the start of a command.
  for (const std::string& name : {std::string("org.test.\033[2JHello"), std::string("org.test.\x9b" "2JHello")}) {
    SCOPED_TRACE(name.substr(9, 1) == "\033" ? "ESC" : "0x9b");
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "script", kSlowHistory);
    const Outcome terminal = onTerminal(flatpak, {"get-versions", name}, "C.UTF-8");
    const std::string line = terminal.out.substr(0, terminal.out.find("\r\n"));
    EXPECT_THAT(line, testing::HasSubstr("Reading the history of the application from flathub"));
    EXPECT_THAT(line, testing::Not(testing::HasSubstr("2J")));
    EXPECT_EQ(line.find('\x9b'), std::string::npos);
  }
}

TEST(Progress, IsErasedWhenLetGoOfWithNothingAfterIt) {
  // A history of no build: the listing is empty, and nothing else is
  // written after the line.
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "script", "sleep 1.6\n");
  const Outcome terminal = onTerminal(flatpak, {"get-versions", "org.test.Hello"}, "C.UTF-8");
  EXPECT_EQ(terminal.status, 0) << terminal.error;
  EXPECT_THAT(terminal.out, testing::MatchesRegex("(\r\033\\[KReading [^\r\n]*)+\r\033\\[K"));
}

TEST(Progress, StaysWhileTheListOfInstalledRefsIsAwaited) {
  // The history done, the list still running: the line says what is
  // awaited until the list has answered, and then goes.
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "script", kSlowHistory);
  flatpak.set("list", "script", "sleep 6\n");
  const Outcome terminal = onTerminal(flatpak, {"get-versions", "org.test.Hello"}, "C.UTF-8");
  EXPECT_EQ(terminal.status, 0) << terminal.error;
  EXPECT_THAT(terminal.out,
              testing::MatchesRegex("(\r\033\\[KReading [^\r\n]*)+"
                                    "(\r\033\\[KHistory read \\(6 builds\\); waiting for flatpak to list what is "
                                    "installed\u2026 [0-4] s)+\r\033\\[KDate: 2021-03-06 05:06:07 Version: c6\r\n.*"));
  EXPECT_THAT(terminal.out, testing::HasSubstr("installed\u2026 3 s"));
}

TEST(Progress, TakesNoEscapeSequencesWhereTheTerminalCannot) {
  // TERM dumb, empty or unset: the old line is covered with spaces.
  for (const std::vector<std::string>& term : std::vector<std::vector<std::string>>{
           {"env", "TERM=dumb"}, {"env", "TERM="}, {"env", "-u", "TERM"}}) {
    SCOPED_TRACE(term.back());
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "script", kSlowHistory);
    std::vector<std::string> argv = {PTY_RUN_BINARY, "--timeout", "30", "--"};
    argv.insert(argv.end(), term.begin(), term.end());
    argv.insert(argv.end(), {harness::RollwiseBinary(), "get-versions", "org.test.Hello"});
    const Outcome terminal = harness::RunInFiles(argv, fakeFirst(flatpak, "C.UTF-8"));
    EXPECT_EQ(terminal.status, 0) << terminal.error;
    EXPECT_THAT(terminal.out, testing::Not(testing::HasSubstr("\033")));
    EXPECT_THAT(terminal.out, testing::MatchesRegex("\r\r(Reading [^\r\n]* [1-6] builds?, [12] s\r *\r)+"
                                                    "Date: 2021-03-06 05:06:07 Version: c6\r\n.*"));
  }
}

// A shell with job control that starts rollwise in the background as `&`
// does, writes its prompt, and waits for the job: "status=150" is a job
// stopped by SIGTTOU, a write to the terminal from the background under
// `stty tostop`. With "fg", the job is brought to the foreground after a
// moment instead.
constexpr const char* kJobShell =
    "set -m\n"
    "stty \"$1\"; shift\n"
    "\"$@\" > \"$LISTING\" &\n"
    "printf 'prompt> '\n"
    "sleep 1.5; printf 'typed'\n"
    "if [ \"$FG\" = 1 ]; then fg > /dev/null; else wait $!; fi\n"
    "echo \" status=$?\"\n";

TEST(Progress, KeepsOutOfTheShellWhileInTheBackground) {
  struct Case {
    const char* stty;
    bool fg;
  };
  const Case cases[] = {
      {"-tostop", false},
      {"tostop", false},
      {"tostop", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stty) + (c.fg ? ", fg" : ""));
    FakeFlatpak flatpak;
    flatpak.set("remote-info", "script", kSlowHistory);
    const std::string listingFile = flatpak.dir() + "/listing";
    harness::Env env = fakeFirst(flatpak, "C.UTF-8");
    env.insert(env.end(), {"LISTING=" + listingFile, std::string("FG=") + (c.fg ? "1" : "0")});
    const Outcome terminal = harness::RunInFiles(
        {PTY_RUN_BINARY, "--timeout", "30", "--", "/bin/bash", "-c", kJobShell, "bash", c.stty,
         harness::RollwiseBinary(), "get-versions", "org.test.Hello"},
        env);
    EXPECT_EQ(terminal.status, 0) << terminal.error;
    // Nothing of the line over the prompt and what is typed, and no erase
    // of it either, until the job is brought back.
    EXPECT_THAT(terminal.out, testing::StartsWith("prompt> typed"));
    EXPECT_THAT(terminal.out, testing::HasSubstr(" status=0\r\n"));
    if (c.fg)
      EXPECT_THAT(terminal.out, testing::HasSubstr("\r\033[KReading the history of org.test.Hello from flathub\u2026 "));
    else
      EXPECT_THAT(terminal.out, testing::Not(testing::AnyOf(testing::HasSubstr("\033"), testing::HasSubstr("Reading"))));
    EXPECT_EQ(harness::ReadFile(listingFile), listing());
  }
}

TEST(Progress, LeavesNothingOfItselfWhenTheTerminalNarrows) {
  // A terminal that rewraps its rows, as tmux does, made narrower than the
  // line while it shows, below a few rows of other output: once the line is
  // drawn again, the screen holds nothing of the old one.
  if (::access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
  FakeFlatpak flatpak;
  flatpak.set("remote-info", "script", kSlowHistory);
  const std::string socket = flatpak.dir() + "/tmux";
  const auto tmux = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/tmux", "-S", socket, "-f", "/dev/null"});
    return harness::RunInFiles(args, {}).out;
  };
  struct Server {
    std::function<std::string(std::vector<std::string>)> tmux;
    ~Server() { tmux({"kill-server"}); }
  } server{tmux};
  std::vector<std::string> start = {"new-session", "-d", "-x", "100", "-y", "24", "--", "/usr/bin/env", "-i"};
  const harness::Env env = fakeFirst(flatpak, "C.UTF-8");
  start.insert(start.end(), env.begin(), env.end());
  start.insert(start.end(), {"/bin/bash", "-c", "printf 'one\\ntwo\\nthree\\n'; \"$@\"; sleep 60", "bash",
                             harness::RollwiseBinary(), "get-versions", "org.test.Hello"});
  tmux(start);
  const auto screen = [&] { return tmux({"capture-pane", "-p", "-t", "0"}); };
  const auto waitFor = [&](const std::string& text) {
    for (int i = 0; i < 300 && screen().find(text) == std::string::npos; ++i) ::usleep(10000);
    return screen();
  };
  ASSERT_THAT(waitFor("Reading the history"), testing::HasSubstr("Reading the history"));
  tmux({"resize-window", "-t", "0", "-x", "30"});
  // The form for a narrow terminal: the line drawn again.
  const std::string shown = waitFor(" s: the history of");
  ASSERT_THAT(shown, testing::HasSubstr(" s: the history of"));
  EXPECT_THAT(shown, testing::Not(testing::AnyOf(testing::HasSubstr("Reading"), testing::HasSubstr("flathub"))))
      << shown;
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
