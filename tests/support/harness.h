// SPDX-License-Identifier: MIT
// Test helpers: temporary folders, files, and running rollwise with a fake
// or real flatpak, its standard streams in files.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace harness {

// A folder that is removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents, bool executable = false);
bool Exists(const std::string& path);

// The lines of a text, without their newlines.
std::vector<std::string> Lines(const std::string& text);

struct Outcome {
  int status = -1;      // exit status; -1 when the program did not exit normally
  std::string error;    // the runner's text when the status is not 0
  std::string out;      // everything written to standard output
  std::string err;      // everything written to standard error
  long peakKiB = 0;     // the most memory the program (and what it waited for) held at once
};

using Env = std::vector<std::string>;  // "NAME=value" entries put on top of ours

// How the tests start a program: with a spawner of their own (fork and
// exec), apart from the program's runner, so that a fault in the runner
// cannot hide itself from the tests that judge it.
struct Launch {
  std::vector<std::string> argv;    // argv[0] is the program's path
  Env env;                          // put on top of ours; of two equal names, the last counts
  std::string in, out, err;         // files for the standard streams; empty: ours
  int outFd = -1;                   // a descriptor of ours for standard output, instead of a file
  std::vector<int> ignoredSignals;  // ignored when the program starts
  bool ownGroup = false;            // in a process group of its own, led by the program
};

// A program started from a Launch, waited for by wait() (or by the
// destructor, after killing it, when a test ends early).
class Started {
 public:
  explicit Started(const Launch& launch);
  ~Started();
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  int pid() const { return pid_; }
  // The exit status (-1 when the program did not exit normally) and how it
  // ended in words; out and err are left empty.
  Outcome wait();

 private:
  int pid_ = -1;
  bool waited_ = false;
};

// Runs a program by path with standard input read from a file holding
// `input`, and standard output and error written to files, so that a child
// inheriting them can be told apart from one given a pipe or the null device.
Outcome RunInFiles(const std::vector<std::string>& argv, const Env& env,
                   const std::string& input = "");

std::string RollwiseBinary();
// rollwise with the short query limits of support/short_limits.h.
std::string ShortLimitsBinary();
// rollwise whose list of installed refs cannot be started
// (support/unstartable_list.cpp).
std::string UnstartableListBinary();

// What the fake's list of installed refs answers unless a test sets it:
// org.test.Hello in the system installation.
inline constexpr const char* kHelloInstalled = "org.test.Hello/x86_64/stable\tsystem\tsystem,current\n";

// A folder holding a fake `flatpak` that records each call (its arguments,
// where its standard streams lead and how they were opened, its environment) and does what files in the
// folder tell it per subcommand: <sub>.stdout and <sub>.stderr are printed,
// <sub>.exit is the exit status, <sub>.signal a signal it kills itself with.
// <sub>.script, a bash script run with the call's arguments ($dir is the
// folder), answers in place of <sub>.stdout; it prints that file by calling
// `answer`. support/calls.h names the calls a run makes, for tests that
// pin them.
class FakeFlatpak {
 public:
  FakeFlatpak();
  const std::string& dir() const { return dir_.path(); }

  // Sets what the fake does for one subcommand ("remote-info", "update", ...).
  void set(const std::string& sub, const std::string& what, const std::string& contents);
  // A bash script run on every call before the subcommand's own (as
  // <sub>.script, with $dir and $sub), for a probe that must reach every
  // call rollwise makes, whatever it is.
  void onEveryCall(const std::string& script) { set("every-call", "script", script); }
  // Takes back what set() said: the fake does as if it had never been set.
  void unset(const std::string& sub, const std::string& what);
  // Forgets the calls recorded so far, for a fake that serves several runs.
  void forgetCalls() const;

  struct Call {
    std::vector<std::string> args;  // after the program name
    std::string argv0;
    // "null", "pipe", "file:<name>" or "tty", followed by " (read-only)",
    // " (write-only)" or " (read-write)" when the stream was opened in any
    // other way than its own direction (a terminal is read-write).
    std::string in, out, err;
    // Every LC_ALL in the environment as it was handed over, in order and
    // joined by spaces; "unset" when there is none.
    std::string lcAll;
    std::vector<std::string> env;   // the whole environment, in order
  };
  // Every call, in order; calls::Made (support/calls.h) holds them to a
  // whole run.
  std::vector<Call> calls() const;

  // Runs rollwise (or the binary given) with this fake first on PATH.
  Outcome run(const std::vector<std::string>& args, const Env& env = {},
              const std::string& binary = RollwiseBinary()) const;

 private:
  TempDir dir_;
};

// The script of a fake update that answers from its files and leaves
// installed the commit it was given: `info` answers that commit from then on.
inline constexpr const char* kInstallsTheCommitGiven =
    "printf '%s\\n' \"${2#--commit=}\" > \"$dir/info.stdout\"\nanswer\n";

// A history whose header cut the newest commit short, as flatpak does for an
// end-of-life-rebased build ("?" for the ellipsis under LC_ALL=C), with two
// older builds whole.
inline constexpr const char* kCutHistory =
    "            ID: org.test.Hello\n"
    "        Commit: 33333333?\n"
    "End-of-life-rebase: org.test.New\n"
    "          Date: 2021-03-06 05:06:07 +0000\n"
    "       History: \n\n"
    "        Commit: 2222\n          Date: 2021-03-05 05:06:07 +0000\n\n"
    "        Commit: 1111\n          Date: 2021-03-04 05:06:07 +0000\n";

// The advice that ends the report of a failed update or mask.
inline const std::string kRootAdvice = "\nPlease try running with root privileges.\n";
// What a failed update's report says first where, as in the tests,
// standard input and output are files.
inline const std::string kNoTerminal =
    "standard input and output are not terminals, and flatpak asks before it changes anything only on a "
    "terminal: elsewhere it answers no by itself. Run rollwise in a terminal to be asked.";

std::string SourceDir();

}  // namespace harness
