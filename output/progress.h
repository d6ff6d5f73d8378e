// SPDX-License-Identifier: MIT
// A progress line: one line on standard error, redrawn in place while the
// program waits, for a user watching a terminal.
#pragma once

#include <string_view>

namespace output {

// The line lives only on a terminal: where standard error is anything else,
// nothing of it is ever written. It is erased before anything else is
// written (Line, LineBatch, Fatal) and when it is let go of; and a signal
// that ends or stops the program while it is shown (Ctrl-C, Ctrl-Z) erases
// it before it takes effect, so that the shell's prompt never lands after it.
// One at a time.
class ProgressLine {
 public:
  ProgressLine();
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Whether anything of it can be shown.
  bool onTerminal() const { return onTerminal_; }
  // Draws the text in place of what the line showed, cut to the terminal's
  // width. Control bytes in it are shown as "?".
  void show(std::string_view text);

 private:
  bool onTerminal_ = false;
};

// Erases the progress line, if one is shown. Called before anything else is
// written, from any layer that writes to the terminal.
void EraseProgress();

}  // namespace output
