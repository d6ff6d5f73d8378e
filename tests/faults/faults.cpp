// SPDX-License-Identifier: MIT
// Helpers of the fault suites.
#include "faults/faults.h"

#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>


namespace faults {
namespace {

// "YYYY/MM/DD HH:MM:SS " at `at`.
bool stampAt(const std::string& text, size_t at) {
  // A 'd' stands for any digit and every other character for itself. Ranges are not checked:
  // "2021/99/99 99:99:99 " matches too.
  static constexpr char kShape[] = "dddd/dd/dd dd:dd:dd ";
  constexpr size_t kLength = sizeof kShape - 1;
  // The subtraction is unsigned, so `at` must not lie past the end of the text; Stamped stops
  // before that.
  if (text.size() - at < kLength) return false;
  for (size_t i = 0; i < kLength; ++i) {
    const char c = text[at + i];
    if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  return true;
}

// The civil date and time `second` seconds after 2021-01-01 00:00:00, for
// histories of up to 31 days.
std::string dateTime(size_t second) {
  char text[64];
  // For example, 90061 seconds are one day, one hour, one minute and one second: "2021-01-02
  // 01:01:01".
  std::snprintf(text, sizeof text, "2021-01-%02zu %02zu:%02zu:%02zu", 1 + second / 86400,
                second % 86400 / 3600, second % 3600 / 60, second % 60);
  return text;
}

std::string commit(size_t index) {
  char text[32];
  std::snprintf(text, sizeof text, "c%06zu", index);
  return text;
}

}  // namespace

// Copies the text, replacing a stamp only where a line begins; the same characters further along a
// line stay as they are.
std::string Stamped(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    if ((at == 0 || text[at - 1] == '\n') && stampAt(text, at)) {
      result += "<stamp> ";
      // The length of kShape without its terminating null; the two must change together.
      at += 20;
    } else {
      result += text[at++];
    }
  }
  return result;
}

harness::Launch ScriptLaunch(const harness::FakeFlatpak& flatpak, const std::string& script,
                             const harness::TempDir& streams, const harness::Env& env) {
  harness::WriteFile(streams / "out", "");
  harness::WriteFile(streams / "err", "");
  // The shell's own streams go nowhere: the script itself has to redirect what is to be checked to
  // $OUT and $ERR.
  harness::Launch launch{.argv = {"/bin/bash", "-c", script},
                         .env = {"PATH=" + flatpak.dir() + "/bin:/usr/bin:/bin", "LC_ALL=de_DE.UTF-8",
                                 "ROLLWISE=" + harness::RollwiseBinary(), "OUT=" + (streams / "out"),
                                 "ERR=" + (streams / "err")},
                         .in = "/dev/null",
                         .out = "/dev/null",
                         .err = "/dev/null"};
  launch.env.insert(launch.env.end(), env.begin(), env.end());
  return launch;
}

// Waits first, so the files are read once the script has ended. Status and error stay as wait()
// gave them.
harness::Outcome Finish(harness::Started& started, const harness::TempDir& streams) {
  harness::Outcome outcome = started.wait();
  outcome.out = harness::ReadFile(streams / "out");
  outcome.err = harness::ReadFile(streams / "err");
  return outcome;
}

harness::Outcome RunScript(const harness::FakeFlatpak& flatpak, const std::string& script,
                           const harness::Env& env) {
  // Declared before `started`, hence destroyed after it.
  harness::TempDir streams;
  harness::Started started(ScriptLaunch(flatpak, script, streams, env));
  return Finish(started, streams);
}

// Newest build first: a count of 3 gives c000002, the "History:" heading, then c000001 and
// c000000. A single build has no heading, and zero leaves the header alone.
std::string History(size_t count, const std::string& subject) {
  std::string history = "        ID: org.test.Hello\n       Ref: app/org.test.Hello/x86_64/stable\n\n";
  for (size_t i = count; i-- > 0;) {
    history += "    Commit: " + commit(i) + "\n   Subject: " + subject + "\n      Date: " + dateTime(i) +
               " +0000\n\n";
    if (i + 1 == count && count > 1) history += "History:\n\n";
  }
  return history;
}

// Uses the same order, dates and commits as History, so equal counts describe the same builds.
std::string Listing(size_t count) {
  std::string listing;
  for (size_t i = count; i-- > 0;) listing += "Date: " + dateTime(i) + " Version: " + commit(i) + "\n";
  return listing;
}

// The final line feed marks the contents as complete, so a half-written line is not returned.
// There is no time limit.
std::string WaitForFile(const std::string& path) {
  for (;;) {
    const std::string contents = harness::ReadFile(path);
    if (!contents.empty() && contents.back() == '\n') return contents;
    ::usleep(10000);
  }
}

bool IsRunning(int pid) {
  if (::kill(pid, 0) != 0) return false;
  // A zombie still answers kill(); its state in /proc says it has ended.
  const std::string stat = harness::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The process name stands in parentheses and may contain ')' itself, so the last one counts; a
  // space and the state letter follow it.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace faults
