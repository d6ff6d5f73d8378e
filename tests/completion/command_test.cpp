// SPDX-License-Identifier: MIT
// The completion command and help of the built program, as a user or an
// install script runs them: the help where no shell is named, the root's
// help for the hidden requests, and status 1 when the script cannot be
// written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "support/harness.h"

namespace {

using harness::Outcome;

Outcome rollwise(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {harness::RollwiseBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return harness::RunInFiles(argv, {"PATH=/nonexistent"});
}

// Runs rollwise from sh, its standard output as `redirect` leaves it.
Outcome rollwiseWith(const std::string& redirect, const std::vector<std::string>& args) {
  harness::TempDir dir;
  std::string script = "cd \"$1\" && shift && " + redirect;
  std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh", dir.path(), harness::RollwiseBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return harness::RunInFiles(argv, {});
}

TEST(CompletionCommand, WithoutAShellShowsItsHelp) {
  const Outcome outcome = rollwise({"completion"});
  EXPECT_EQ(outcome.status, 0) << outcome.error;
  EXPECT_EQ(outcome.err, "");
  EXPECT_THAT(outcome.out, testing::StartsWith("Generate the autocompletion script for rollwise for the "
                                               "specified shell.\n"));
  EXPECT_THAT(outcome.out, testing::HasSubstr("\nAvailable Commands:\n  bash        "));
  EXPECT_EQ(outcome.out, rollwise({"completion", "--help"}).out);
}

TEST(CompletionCommand, HelpOfAHiddenRequestIsTheRootsHelp) {
  const std::string rootHelp = rollwise({"--help"}).out;
  ASSERT_THAT(rootHelp, testing::StartsWith("Used to downgrade flatpak applications"));
  for (const char* request : {"__complete", "__completeNoDesc", "__completePowerShell"}) {
    SCOPED_TRACE(request);
    const Outcome outcome = rollwise({"help", request});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, rootHelp);
  }
}

// The shells as the completion command lists them: one row each of the
// program's table, whatever the build installs.
std::vector<std::string> listedShells() {
  std::vector<std::string> shells;
  const std::vector<std::string> lines = harness::Lines(rollwise({"completion"}).out);
  auto line = std::find(lines.begin(), lines.end(), "Available Commands:");
  if (line == lines.end()) return shells;
  for (++line; line != lines.end() && line->starts_with("  "); ++line) {
    const size_t start = line->find_first_not_of(' ');
    shells.push_back(line->substr(start, line->find(' ', start) - start));
  }
  return shells;
}

// Every placeholder of the templates is filled: in each shell's script,
// with and without descriptions, and in its help.
TEST(CompletionCommand, LeavesNoPlaceholderInAnyShellsScriptOrHelp) {
  const std::vector<std::string> shells = listedShells();
  ASSERT_THAT(shells, testing::IsSupersetOf({"bash", "fish", "powershell", "zsh"}));
  const std::regex placeholder("@[A-Z_]+@");
  for (const std::string& shell : shells) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"completion", shell}, {"completion", shell, "--no-descriptions"}, {"completion", shell, "--help"}}) {
      SCOPED_TRACE(testing::PrintToString(args));
      const Outcome outcome = rollwise(args);
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_THAT(outcome.out, testing::Not(testing::IsEmpty()));
      std::smatch left;
      EXPECT_FALSE(std::regex_search(outcome.out, left, placeholder)) << "left: " << left.str();
    }
  }
}

// `rollwise completion bash > file` in an install script must fail when
// the file cannot be written.
TEST(CompletionCommand, EndsWithStatusOneWhenTheScriptCannotBeWritten) {
  struct Failure {
    std::string redirect;  // runs "$@" with standard output so
    std::string reason;
  };
  const Failure failures[] = {
      {"exec \"$@\" >&-", "Bad file descriptor"},
      {"exec \"$@\" >/dev/full", "No space left on device"},
      // A reader that has gone, with SIGPIPE ignored as some parents leave it.
      {"mkfifo fifo && exec 3<>fifo 4>fifo 3<&- && exec env --ignore-signal=PIPE \"$@\" >&4", "Broken pipe"},
  };
  const std::vector<std::string> lines[] = {
      {"completion", "bash"},
      {"completion", "zsh"},
      {"completion", "fish", "--no-descriptions"},
      {"completion", "powershell"},
      {"completion"},
      {"help"},
  };
  for (const std::vector<std::string>& args : lines) {
    for (const Failure& failure : failures) {
      SCOPED_TRACE(testing::PrintToString(args) + " " + failure.reason);
      const Outcome outcome = rollwiseWith(failure.redirect, args);
      EXPECT_EQ(outcome.status, 1) << outcome.error;
      EXPECT_EQ(outcome.err, "Error: cannot write to standard output: " + failure.reason + "\n");
    }
  }
}

}  // namespace
