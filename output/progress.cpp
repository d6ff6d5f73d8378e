// SPDX-License-Identifier: MIT
// The progress line.
#include "output/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "end/end.h"
#include "output/output.h"

namespace output {
namespace {

// Back to the line's start, and the line cleared to its end.
constexpr std::string_view kErase = "\r\033[K";

std::atomic<bool> gShown{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Erases the line where a signal ends or stops the program while it is
// shown, so that the shell's prompt never lands after it. Nothing can be
// done about a terminal that refuses it, at that point.
void eraseOnEnding() {
  if (!gShown.exchange(false)) return;
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kErase.data(), kErase.size());
}

size_t terminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// The text as the line shows it: controls as "?", and no more characters
// than the terminal has columns, less one, so that it never wraps (a
// character is counted by its first byte).
std::string fitted(std::string_view text) {
  const size_t room = terminalColumns() - 1;
  std::string line;
  size_t characters = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool starts = (byte & 0xc0) != 0x80;
    if (starts && characters++ == room) break;
    const bool control = byte < 0x20 || byte == 0x7f ||
                         (byte == 0xc2 && at + 1 < text.size() &&
                          static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                          static_cast<unsigned char>(text[at + 1]) <= 0x9f);
    if (control) {
      line += '?';
      if (byte == 0xc2) ++at;
    } else {
      line += text[at];
    }
  }
  return line;
}

}  // namespace

ProgressLine::ProgressLine() : onTerminal_(::isatty(STDERR_FILENO) == 1) {
  if (!onTerminal_) return;
  end::RunOnEndingSignals(eraseOnEnding);
  end::RunOnStop(eraseOnEnding);
}

ProgressLine::~ProgressLine() {
  EraseProgress();
  if (!onTerminal_) return;
  end::StopRunningOnEndingSignals(eraseOnEnding);
  end::StopRunningOnStop(eraseOnEnding);
}

void ProgressLine::show(std::string_view text) {
  if (!onTerminal_) return;
  const std::string line = std::string(kErase) + fitted(text);
  gShown.store(true);
  (void)WriteAll(STDERR_FILENO, line);
}

void EraseProgress() {
  if (gShown.exchange(false)) (void)WriteAll(STDERR_FILENO, kErase);
}

}  // namespace output
