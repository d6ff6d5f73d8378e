// SPDX-License-Identifier: MIT
// The progress line.
#include "output/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "end/end.h"
#include "text/text.h"

namespace output {
namespace {

// What the terminal shows of the line, for an erase that may run in a
// signal handler: whether it is shown, and how many columns it took.
std::atomic<bool> gShown{false};
std::atomic<size_t> gShownColumns{0};
// The terminal takes no escape sequences: the line is covered with spaces.
std::atomic<bool> gPlain{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free);

constexpr std::string_view kSpaces = "                                                                ";

bool takesNoEscapes() {
  const char* term = std::getenv("TERM");
  return term == nullptr || *term == '\0' || std::string_view(term) == "dumb";
}

size_t terminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Whether this program may write to the terminal now: its process group is
// the foreground one. Writing from the background would draw over the shell
// and, under `stty tostop`, stop the job. A terminal that is not this
// program's controlling one has no foreground group to keep to.
bool inForeground() {
  const pid_t foreground = ::tcgetpgrp(STDERR_FILENO);
  if (foreground == -1) return errno == ENOTTY;
  return foreground == ::getpgrp();
}

// SIGTTOU held back while the line is written: a job put in the background
// between the look at the foreground group and the write gets its write
// through instead of being stopped.
sigset_t ttou() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTTOU);
  return set;
}

// write(2) to the end, as a signal handler may; false once the terminal
// refuses.
bool writeWhole(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Takes the cursor back to where a line of `shown` columns began and clears
// it, on a terminal `columns` wide now, handing the bytes to `put` piece by
// piece (a signal handler's put writes them, building nothing). A terminal
// made narrower since has rewrapped the line onto several rows, with the
// cursor after its end: it goes up to the first of them, and everything
// from there is cleared.
template <typename Put>
void erase(size_t shown, size_t columns, Put put) {
  if (gPlain.load()) {
    put("\r");
    for (size_t left = shown < columns ? shown : columns - 1; left > 0;) {
      const size_t now = left < kSpaces.size() ? left : kSpaces.size();
      put(kSpaces.substr(0, now));
      left -= now;
    }
    put("\r");
    return;
  }
  const size_t rows = shown == 0 ? 1 : (shown + columns - 1) / columns;
  if (rows <= 1) {
    put("\r\033[K");
    return;
  }
  char digits[20];
  size_t count = 0;
  for (size_t n = rows - 1; n > 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
  char up[24];
  for (size_t at = 0; at < count; ++at) up[at] = digits[count - 1 - at];
  put("\r\033[");
  put(std::string_view(up, count));
  put("A\033[J");
}

void eraseShown() {
  if (!gShown.exchange(false)) return;
  const end::SignalsBlocked held(ttou());
  if (!inForeground()) return;
  bool refused = false;
  erase(gShownColumns.load(), terminalColumns(), [&](std::string_view piece) {
    if (!refused) refused = !writeWhole(piece);
  });
}

// The columns a character takes: two for the wide ones of East Asian
// scripts and the emoji, one for the rest.
size_t columnsOf(char32_t c) {
  const bool wide = (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf && c != 0x303f) ||
                    (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) ||
                    (c >= 0xff00 && c <= 0xff60) || (c >= 0xffe0 && c <= 0xffe6) ||
                    (c >= 0x1f300 && c <= 0x1f64f) || (c >= 0x1f900 && c <= 0x1f9ff) ||
                    (c >= 0x20000 && c <= 0x3fffd);
  return wide ? 2 : 1;
}

// The text as the line shows it: controls as spaces, a byte that begins no
// character as "?", and whole characters only, as many as `room` columns
// hold.
struct Fitted {
  std::string text;
  size_t columns = 0;
  bool whole = true;  // nothing was left out
};

Fitted fitted(std::string_view text, size_t room) {
  const std::string shown = text::ControlsMadeSpaces(text);
  Fitted line;
  for (size_t at = 0; at < shown.size();) {
    char32_t c = 0;
    const size_t length = text::Utf8CharacterAt(shown, at, c);
    const size_t width = length == 0 ? 1 : columnsOf(c);
    if (line.columns + width > room) {
      line.whole = false;
      break;
    }
    if (length == 0)
      line.text += '?';
    else
      line.text.append(shown, at, length);
    line.columns += width;
    at += length == 0 ? 1 : length;
  }
  return line;
}

}  // namespace

ProgressLine::ProgressLine() : onTerminal_(::isatty(STDERR_FILENO) == 1) {
  if (!onTerminal_) return;
  gPlain.store(takesNoEscapes());
  end::RunOnEndingSignals(EraseProgressInSignalHandler);
  end::RunOnStop(EraseProgressInSignalHandler);
}

ProgressLine::~ProgressLine() {
  EraseProgress();
  if (!onTerminal_) return;
  end::StopRunningOnEndingSignals(EraseProgressInSignalHandler);
  end::StopRunningOnStop(EraseProgressInSignalHandler);
}

void ProgressLine::show(std::initializer_list<std::string_view> forms) {
  if (!onTerminal_ || forms.size() == 0) return;
  const end::SignalsBlocked held(ttou());
  if (!inForeground()) return;
  const size_t width = terminalColumns();
  // The last column is never written: a terminal that wraps there would
  // leave the cursor on the row below, out of reach of the next erase.
  Fitted line;
  for (const std::string_view form : forms) {
    line = fitted(form, width - 1);
    if (line.whole) break;
  }
  const bool shown = gShown.load();
  if (shown && line.text == drawn_ && width == drawnFor_) return;
  // The old line is erased in the same write, and until that write is out
  // an erase from a signal handler covers the larger of the two.
  const size_t before = shown ? gShownColumns.load() : 0;
  std::string bytes;
  erase(before, width, [&](std::string_view piece) { bytes += piece; });
  bytes += line.text;
  gShownColumns.store(before > line.columns ? before : line.columns);
  gShown.store(true);
  writeWhole(bytes);
  gShownColumns.store(line.columns);
  drawn_ = std::move(line.text);
  drawnFor_ = width;
}

void EraseProgress() { eraseShown(); }

void EraseProgressInSignalHandler() {
  const int saved = errno;
  eraseShown();
  errno = saved;
}

}  // namespace output
