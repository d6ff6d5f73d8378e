// SPDX-License-Identifier: MIT
// flatpak that cannot be run: missing, not executable, not a program, or
// found only through a relative entry of PATH, which is never followed.
// Each command fails with its exact report before anything is changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults/faults.h"
#include "support/harness.h"

namespace {

using harness::Outcome;
using harness::TempDir;
using harness::WriteFile;

// A folder to start rollwise in, with candidates for flatpak in it. Any
// of them that runs leaves a mark.
struct Place {
  TempDir dir;
  Place() {
    const std::string marks = "#!/bin/sh\necho ran >> '" + (dir / "ran") + "'\n";
    WriteFile(dir / "plain/flatpak", marks);  // not executable
    WriteFile(dir / "folder/flatpak/keep", "");
    WriteFile(dir / "garbage/flatpak", "\x7f" "ELF but not really\n", true);
    WriteFile(dir / "noshell/flatpak", "#!/nonexistent/interpreter\n", true);
    WriteFile(dir / "rel/flatpak", marks, true);
    WriteFile(dir / "flatpak", marks, true);
    WriteFile(dir / "good/flatpak", marks, true);
  }
  Outcome run(const std::string& path, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path(),
                                     harness::RollwiseBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return harness::RunInFiles(argv, {"PATH=" + path});
  }
};

struct LookupCase {
  const char* name;
  std::string path;    // PATH, with "@" for the folder's absolute name
  std::string report;  // the runner's text, with "@" for the folder
};

std::string placed(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
  return text;
}

TEST(FlatpakLookup, ReportsAFlatpakThatCannotBeRunAndRunsNothing) {
  const std::string notFound = "exec: \"flatpak\": executable file not found in $PATH";
  const std::string relative = "exec: \"flatpak\": cannot run executable found relative to current directory";
  const LookupCase cases[] = {
      {"no such folder", "@/nothing-here", notFound},
      {"no entries at all", "", notFound},
      {"a file without execute permission", "@/plain", notFound},
      {"a folder named flatpak", "@/folder", notFound},
      {"every such entry, one after the other", "@/plain:@/folder:/nonexistent", notFound},
      {"a file that is no program", "@/garbage", "fork/exec @/garbage/flatpak: Exec format error"},
      {"a script whose interpreter is missing", "@/noshell",
       "fork/exec @/noshell/flatpak: No such file or directory"},
      {"a relative entry", "rel", relative},
      {"a relative entry with a dot", "./rel", relative},
      {"the dot", ".", relative},
      {"an empty entry first", ":/nonexistent", relative},
      {"an empty entry last", "/nonexistent:", relative},
      {"a relative entry before a good one", "rel:@/good", relative},
  };
  struct Command {
    std::vector<std::string> args;
    std::string out;     // what it prints before the report
    bool rootAdvice;     // the update's report: the advice alone
  };
  const Command commands[] = {
      {{"get-versions", "org.test.Hello"}, "", false},
      {{"org.test.Hello"}, "", false},
      {{"-v", "xyz", "org.test.Hello"}, "Downgrading  org.test.Hello to  xyz\n", true},
  };
  for (const LookupCase& c : cases) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(c.name) + ", " + testing::PrintToString(command.args));
      Place place;
      const Outcome outcome = place.run(placed(c.path, place.dir.path()), command.args);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, command.out);
      const std::string report = command.rootAdvice ? "Error: " + harness::kNoTerminal + "\nPlease try running with root privileges."
                                                    : placed(c.report, place.dir.path());
      EXPECT_EQ(faults::Stamped(outcome.err), "<stamp> " + report + "\n");
      EXPECT_FALSE(harness::Exists(place.dir / "ran"));
    }
  }
}

}  // namespace
