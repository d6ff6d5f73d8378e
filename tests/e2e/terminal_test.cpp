// SPDX-License-Identifier: MIT
// The pseudo-terminal that the downgrade tests and the demo lend flatpak
// (tests/fixture/pty_run.cpp) answers the cursor-position query ESC[6n as a
// terminal of 24 rows and 80 columns would, after whatever was written
// before it: flatpak asks it to place its progress, and waits for each
// answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

// Writes `text` (printf's %b escapes) and the query, and puts the answer,
// the ESC[ and the R left out, into the file $2: a file, since what a
// program writes last before it ends may reach the terminal's reader after
// the terminal has told it that the program has let go of it.
constexpr const char* kAsker =
    "stty -echo -icanon\n"
    "printf '%b\\033[6n' \"$1\"\n"
    "IFS= read -r -d R answer\n"
    "printf '%s' \"${answer#?[}\" > \"$2\"\n";

std::string answerAfter(const std::string& text) {
  const harness::TempDir dir;
  const harness::Outcome outcome = harness::RunInFiles(
      {PTY_RUN_BINARY, "--timeout", "10", "--", "/bin/bash", "-c", kAsker, "bash", text, dir / "answer"}, {});
  if (outcome.status != 0) return "pty_run: " + outcome.error + ": " + outcome.out + outcome.err;
  if (!harness::Exists(dir / "answer")) return "no answer after: " + outcome.out;
  return harness::ReadFile(dir / "answer");
}

TEST(Terminal, AnswersWhereItsCursorIs) {
  struct Case {
    const char* what;
    std::string text;
    const char* answer;  // row;column, from 1
  };
  const Case cases[] = {
      {"nothing written", "", "1;1"},
      {"text", "abc", "1;4"},
      {"a line end, made \\r\\n by the terminal", "abc\\n", "2;1"},
      {"a carriage return", "abc\\r", "1;1"},
      {"a backspace", "abc\\b", "1;3"},
      {"a tab", "ab\\t", "1;9"},
      {"a character of three UTF-8 bytes", "\u2026x", "1;3"},
      {"the last column, which holds the cursor", std::string(80, 'x'), "1;80"},
      {"a line longer than the screen, which wraps", std::string(100, 'x'), "2;21"},
      {"more lines than the screen, which scrolls", std::string(30, '\n'), "24;1"},
      {"moves up and forward", "\\n\\n\\n\\033[2A\\033[5C", "2;6"},
      {"moves down and back", "abcdef\\033[2B\\033[2D", "3;5"},
      {"a column", "abc\\033[10G", "1;10"},
      {"a position", "\\033[10;20H", "10;20"},
      {"a position past the screen", "\\033[99;99H", "24;80"},
      {"sequences that move nothing", "ab\\033[1m\\033[0K\\033[?25lc", "1;4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(answerAfter(c.text), c.answer);
  }
}

}  // namespace
