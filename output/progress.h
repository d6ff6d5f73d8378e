// SPDX-License-Identifier: MIT
// A progress line: one line on standard error, redrawn in place while the
// program waits, for a user watching a terminal.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace output {

// The line lives only on a terminal: where standard error is anything else,
// nothing of it is ever written. It is drawn only while this program's
// process group is the terminal's foreground one (asked at each draw), so a
// job in the background writes nothing: it neither draws over the shell nor
// stops at the line under `stty tostop`, and `fg` brings the line back. On a
// terminal that takes no escape sequences (TERM unset, empty or "dumb") the
// old line is covered with spaces. It is erased before anything else is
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
  // Draws, in place of what the line showed, the first of the forms that
  // fits the terminal's width, less its last column, or else the last one
  // cut to it, never inside a character: the forms go from the fullest to
  // the one that must be read at the narrowest. Controls in them are shown
  // as spaces (text/text's rule). The same text on a terminal of the
  // same width is not drawn again.
  void show(std::initializer_list<std::string_view> forms);
  void show(std::string_view text) { show({text}); }

 private:
  bool onTerminal_ = false;
  std::string drawn_;   // the text last drawn, as it was fitted
  size_t drawnFor_ = 0;  // the terminal's width it was fitted to
};

// Erases the progress line, if one is shown. Called before anything else is
// written, from any layer that writes to the terminal.
void EraseProgress();

// The same, for a signal handler: it does only what one may (write(2),
// tcgetpgrp(2), sigprocmask(2), atomics), and leaves errno as it was. A
// line drawn again after it is drawn whole.
void EraseProgressInSignalHandler();

}  // namespace output
