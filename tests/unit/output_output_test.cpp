// SPDX-License-Identifier: MIT
// Joining the pieces of a fatal report; batches of output lines; a
// standard output that is non-blocking.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "output/output.h"

namespace {

using output::Error;
using output::JoinMessage;

TEST(FatalReport, AddsSpacesOnlyBetweenTwoErrors) {
  EXPECT_EQ(JoinMessage({"Error: ", "\nPlease try running with root privileges."}),
            "Error: \nPlease try running with root privileges.");
  EXPECT_EQ(JoinMessage({"Error: ", Error{"exit status 1"}, "\nadvice"}), "Error: exit status 1\nadvice");
  EXPECT_EQ(JoinMessage({Error{"a"}, Error{"b"}, "c", Error{"d"}}), "a bc" "d");
  EXPECT_EQ(JoinMessage({"a", "b"}), "ab");
  EXPECT_EQ(JoinMessage({Error{"signal: killed"}}), "signal: killed");
}

// Standard output sent to a fresh file for as long as it lives.
class StdoutToFile {
 public:
  StdoutToFile() {
    std::fflush(stdout);
    char path[] = "/tmp/rollwise-output-test-XXXXXX";
    fd_ = ::mkstemp(path);
    ::unlink(path);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fd_, STDOUT_FILENO);
  }
  ~StdoutToFile() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(fd_);
  }
  StdoutToFile(const StdoutToFile&) = delete;
  StdoutToFile& operator=(const StdoutToFile&) = delete;

  size_t size() const {
    struct stat info {};
    ::fstat(fd_, &info);
    return static_cast<size_t>(info.st_size);
  }

  std::string written() const {
    struct stat info {};
    ::fstat(fd_, &info);
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    if (!bytes.empty()) {
      EXPECT_EQ(::pread(fd_, bytes.data(), bytes.size(), 0), info.st_size);
    }
    return bytes;
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
};

TEST(LineBatch, WritesWholeLinesInOrderAsLineWould) {
  const StdoutToFile file;
  std::string expected;
  {
    output::LineBatch batch;
    batch.add({"Date:", "2021-03-04 05:06:07", "Version:", "aaa"});
    batch.add({});
    batch.add({"one"});
    expected = "Date: 2021-03-04 05:06:07 Version: aaa\n\none\n";
    // Nothing goes out before the batch is full or flushed.
    EXPECT_EQ(file.written(), "");
    batch.flush();
    EXPECT_EQ(file.written(), expected);

    // Past the bound, what has gone out always ends at the end of a line.
    const std::string piece(37, 'x');
    size_t flushes = 0;
    size_t gone = file.size();
    for (int i = 0; i < 10000; ++i) {
      batch.add({"line", std::to_string(i), piece});
      expected += "line " + std::to_string(i) + " " + piece + "\n";
      if (file.size() == gone) continue;
      // A write went out with this line: it ends exactly where the line does.
      ++flushes;
      gone = file.size();
      ASSERT_EQ(gone, expected.size());
      ASSERT_EQ(file.written(), expected);
    }
    EXPECT_GT(flushes, 1u);
    EXPECT_LT(file.size(), expected.size());
  }
  // The rest goes out when the batch ends.
  EXPECT_EQ(file.written(), expected);
}

TEST(LineBatch, KeepsALineLongerThanTheBoundWhole) {
  const StdoutToFile file;
  const std::string longLine(3 * output::LineBatch::kFlushBytes, 'y');
  output::LineBatch batch;
  batch.add({"short"});
  batch.add({longLine});
  EXPECT_EQ(file.written(), "short\n" + longLine + "\n");
  batch.add({"after"});
  batch.flush();
  EXPECT_EQ(file.written(), "short\n" + longLine + "\nafter\n");
}

TEST(NonBlockingStdout, WaitsUntilTheReaderTakesMoreAndCutsNoLine) {
  // A non-blocking pipe on standard output, read slowly: each write soon
  // finds it full.
  std::fflush(stdout);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(ends[1], STDOUT_FILENO);
  ::close(ends[1]);
  std::string read;
  std::thread reader([&read, from = ends[0]] {
    char chunk[4096];
    for (ssize_t n; (n = ::read(from, chunk, sizeof chunk)) > 0;) {
      read.append(chunk, static_cast<size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::string expected;
  const std::string piece(100, 'x');
  {
    output::LineBatch batch;
    for (int i = 0; i < 3000; ++i) {
      batch.add({"batched", std::to_string(i), piece});
      expected += "batched " + std::to_string(i) + " " + piece + "\n";
    }
  }
  const std::string longLine(200000, 'l');
  output::Line({longLine});
  expected += longLine + "\n";
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  reader.join();
  ::close(ends[0]);
  EXPECT_TRUE(read == expected) << "read " << read.size() << " bytes of " << expected.size();
}

}  // namespace
