// SPDX-License-Identifier: MIT
// Output lines and the fatal report: the only two ways the program speaks
// after the command line has been accepted (beside the progress line of
// output/progress.h, which only a terminal ever shows, and which either of
// them erases first).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace output {

// Writes the pieces joined by single spaces, plus a newline, to standard
// output in one write, so the line stands whole and in order beside the
// output of a child sharing the terminal.
void Line(std::initializer_list<std::string_view> pieces);

// Lines for standard output, gathered into writes of many whole lines: for
// a listing that nothing else writes beside (no child is running), where one
// write per line would cost a system call per line. Every write holds whole
// lines only, in the order they were added, so the bytes that arrive are the
// ones that Line would have written; Line stays the way to write a line that
// stands beside a child's output.
class LineBatch {
 public:
  LineBatch() = default;
  LineBatch(const LineBatch&) = delete;
  LineBatch& operator=(const LineBatch&) = delete;
  // Writes out whatever is left.
  ~LineBatch() { flush(); }

  // Adds the pieces joined by single spaces, plus a newline, as Line writes
  // them; writes the batch out once it holds kFlushBytes or more.
  void add(std::initializer_list<std::string_view> pieces);

  // Writes out every line added so far. Like Line, ends the process with a
  // fatal report when standard output refuses them.
  void flush();

  // Large enough that system calls no longer count, small enough to stay in
  // the cache; also the usual capacity of a pipe.
  static constexpr size_t kFlushBytes = 64 * 1024;

 private:
  std::string pending_;
};

// An error object in a fatal report. Unlike text, it gets a space next to
// another error object (and nowhere else) when the message is joined.
struct Error {
  std::string text;
};

// One piece of a fatal report message: text or an error object.
class Piece {
 public:
  Piece(std::string_view text) : text_(text) {}  // NOLINT: implicit by design
  Piece(const char* text) : text_(text) {}       // NOLINT: implicit by design
  Piece(const std::string& text) : text_(text) {}  // NOLINT: implicit by design
  Piece(const Error& error) : text_(error.text), isError_(true) {}  // NOLINT
  std::string_view text() const { return text_; }
  bool isError() const { return isError_; }

 private:
  std::string_view text_;
  bool isError_ = false;
};

// Joins the pieces into one message.
std::string JoinMessage(std::initializer_list<Piece> pieces);

// Writes "YYYY/MM/DD HH:MM:SS " (local time) and the message to standard
// error in one write, adding a newline unless the message ends in one, then
// ends the process with status 1 at once (end::End). Out of memory, the
// same bytes go out a piece at a time.
[[noreturn]] void Fatal(std::initializer_list<Piece> pieces);

// Writes all of the bytes to the descriptor, retrying interrupted and short
// writes, and waiting while a non-blocking descriptor is full. Returns
// false when the descriptor refuses them.
bool WriteAll(int fd, std::string_view bytes);

// How every refusal of standard output is told, before the system's reason.
inline constexpr std::string_view kStdoutRefused = "cannot write to standard output: ";

}  // namespace output
