// Output lines and the fatal report.
#include "output/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace output {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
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
  if (!WriteAll(STDOUT_FILENO, lines)) {
    // A line that did not reach standard output must not be taken for
    // success: the user (or the script reading us) would miss it.
    Fatal({"cannot write to standard output: ", std::strerror(errno)});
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

static std::string localTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d ",
                             local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                             local.tm_hour, local.tm_min, local.tm_sec);
  return std::string(buffer, static_cast<size_t>(length));
}

void Fatal(std::initializer_list<Piece> pieces) {
  std::string report = localTimestamp() + JoinMessage(pieces);
  if (report.back() != '\n') report += '\n';
  WriteAll(STDERR_FILENO, report);
  // _exit, not exit: nothing pending may run after a fatal report.
  ::_exit(1);
}

}  // namespace output
