// SPDX-License-Identifier: MIT
// Output lines and the fatal report.
#include "output/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <poll.h>
#include <unistd.h>

#include "end/end.h"
#include "output/progress.h"

namespace output {
namespace {

// Waits until a non-blocking descriptor takes bytes again; false when the
// wait itself fails.
bool waitUntilWritable(int fd) {
  pollfd writable{fd, POLLOUT, 0};
  return ::poll(&writable, 1, -1) >= 0 || errno == EINTR;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      // A parent may hand us a non-blocking stream: a full one is waited
      // for, never taken for a refusal, so no line is ever cut short.
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable(fd)) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

namespace {

void appendLine(std::string& to, std::initializer_list<std::string_view> pieces) {
  for (const std::string_view& piece : pieces) {
    if (&piece != pieces.begin()) to += ' ';
    to += piece;
  }
  to += '\n';
}

void writeLines(std::string_view lines) {
  EraseProgress();
  if (!WriteAll(STDOUT_FILENO, lines)) {
    // A line that did not reach standard output must not be taken for
    // success: the user (or the script reading us) would miss it.
    Fatal({kStdoutRefused, std::strerror(errno)});
  }
}

}  // namespace

void Line(std::initializer_list<std::string_view> pieces) {
  std::string line;
  appendLine(line, pieces);
  writeLines(line);
}

void LineBatch::add(std::initializer_list<std::string_view> pieces) {
  if (pending_.capacity() < kFlushBytes) pending_.reserve(2 * kFlushBytes);
  appendLine(pending_, pieces);
  if (pending_.size() >= kFlushBytes) flush();
}

void LineBatch::flush() {
  if (pending_.empty()) return;
  writeLines(pending_);
  pending_.clear();
}

std::string JoinMessage(std::initializer_list<Piece> pieces) {
  std::string message;
  const Piece* previous = nullptr;
  for (const Piece& piece : pieces) {
    if (previous != nullptr && previous->isError() && piece.isError()) message += ' ';
    message += piece.text();
    previous = &piece;
  }
  return message;
}

namespace {

// "YYYY/MM/DD HH:MM:SS " (local time), in a buffer of the caller's, so that
// a report needs no memory of its own.
struct Timestamp {
  char text[64];
  size_t length = 0;
};

Timestamp localTimestamp() {
  Timestamp stamp;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int length = std::snprintf(stamp.text, sizeof stamp.text, "%04d/%02d/%02d %02d:%02d:%02d ",
                                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                   local.tm_min, local.tm_sec);
  stamp.length = length > 0 ? static_cast<size_t>(length) : 0;
  return stamp;
}

// The report a piece at a time, for when there is no memory to join it:
// more writes, the same bytes.
void writeInPieces(const Timestamp& stamp, std::initializer_list<Piece> pieces) {
  WriteAll(STDERR_FILENO, {stamp.text, stamp.length});
  const Piece* previous = nullptr;
  for (const Piece& piece : pieces) {
    if (previous != nullptr && previous->isError() && piece.isError()) WriteAll(STDERR_FILENO, " ");
    WriteAll(STDERR_FILENO, piece.text());
    previous = &piece;
  }
  const bool endsInNewline = previous != nullptr && !previous->text().empty() && previous->text().back() == '\n';
  if (!endsInNewline) WriteAll(STDERR_FILENO, "\n");
}

}  // namespace

void Fatal(std::initializer_list<Piece> pieces) {
  EraseProgress();
  const Timestamp stamp = localTimestamp();
  try {
    std::string report(stamp.text, stamp.length);
    report += JoinMessage(pieces);
    if (report.back() != '\n') report += '\n';
    WriteAll(STDERR_FILENO, report);
  } catch (const std::bad_alloc&) {
    writeInPieces(stamp, pieces);
  }
  end::End(1);
}

}  // namespace output
