// SPDX-License-Identifier: MIT
// The pieces one run of a child is made of, shared by the runner's files:
// the descriptors it owns, the pipes it drains, and the child itself.
// Nothing outside process/ sees them.
#pragma once

#include <csignal>
#include <iterator>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process/run.h"

namespace process::internal {

// A descriptor, closed when its owner lets go of it.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The read end of a pipe that a child writes one of its streams into: what
// is read goes into a capture, or is handed on as it comes.
struct Drain {
  Fd fd;
  Captured* sink = nullptr;
  const std::function<void(std::string_view)>* handTo = nullptr;
  size_t handed = 0;                  // bytes handed on so far
  std::unique_ptr<char[]> scratch;    // where handed bytes are read into
};

struct Wiring {
  FileActions actions;
  std::vector<Drain> drains;
  std::vector<Fd> childEnds;  // ours to close once the child has its copies
};

struct Child {
  pid_t pid = -1;
  bool ownGroup = false;
  std::chrono::steady_clock::time_point started;
  bool killedAtDeadline = false;         // its time limit passed while it ran
  Fd pidfd;                              // readable once the child has ended
  std::optional<int> status;             // once reaped
  std::optional<std::string> waitError;  // when it could not be waited for

  // Kills the child, and its whole group when it has one. Never called once
  // it is reaped, when its pid may already be another process's.
  void kill() const;
  // Once the child has ended, but before it is reaped, so that its pid still
  // names its group: kills what is left of its group, if it has one.
  void endGroup() const;
};

// How a capture was cut short (Outcome::TooLarge or Outcome::OutOfMemory);
// nothing while it goes on.
using CutShort = std::optional<Outcome>;

// Spawning (process/spawn.cpp).

// Fills in the file actions that give the child its three streams, and
// closes every other descriptor in it. Returns the error that stops the
// run, if any.
std::optional<std::string> Wire(const Command& command, Result& result, Wiring& wiring);

// Whether the child gets a process group of its own.
bool RunsInOwnGroup(const Command& command);

// Starts the child with the default action for every signal and none
// blocked. Sets the child's pid, or returns the error that stops the run.
std::optional<std::string> Spawn(const Command& command, Wiring& wiring, pid_t& pid);

// Waiting and draining (process/drain.cpp).

// Drains the captured pipes while the child runs, until it has ended.
// Returns how the capture was cut short, if it was.
CutShort DrainWhileRunning(Child& child, std::vector<Drain>& drains, const Command& command);

// Takes what the child left in the pipes, and no more. Returns how the
// capture was cut short, if it was.
CutShort TakeTheRest(std::vector<Drain>& drains, const Command& command);

// The size of the pieces read from a pipe at a time.
inline constexpr size_t kChunk = 256 * 1024;

// Waits until the child has ended, leaving it to be reaped.
void WaitUntilEnded(const Child& child);

// Reaps the child: its wait status, or the error of a wait that failed.
void Reap(Child& child);

// The terminal's signals, while an interactive child runs (process/signals.cpp).
// While the child has the user's terminal, a Ctrl-C or Ctrl-\ reaches the
// child from the terminal itself; this program must outlive it to act on
// how it ended, so it ignores both. SIGTERM and SIGHUP, which are sent to
// this program alone, are passed on to the child. Everything is put back
// as it was when this ends.
class TerminalSignals {
 public:
  // Before the child is spawned: SIGTERM and SIGHUP are held back until
  // there is a child to pass them to.
  TerminalSignals();
  // Once the child runs: what was held back, and whatever comes later, goes to it.
  void passOnTo(pid_t pid);
  // Whether the terminal's Ctrl-C or Ctrl-\ came meanwhile.
  bool interrupted() const;
  // Called while the child, ended, is not yet reaped, so that a signal
  // passed on can only ever reach it.
  ~TerminalSignals();

  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

 private:
  static constexpr int kNoted[] = {SIGINT, SIGQUIT};
  static constexpr int kPassed[] = {SIGTERM, SIGHUP};
  sigset_t savedMask_{};
  struct sigaction savedNoted_[std::size(kNoted)] {};
  struct sigaction savedPassed_[std::size(kPassed)] {};
};

// While a child runs in a process group of its own, the signals that end
// this program end that group first: the terminal's Ctrl-C reaches only
// the terminal's foreground group, and a child left running after this
// program is gone would hold on to whatever it was doing. Ctrl-Z stops the
// group with the program, and continuing the program continues it. Each
// such child is watched from its spawn until just before it is reaped,
// when its pid may be handed on; the signals' own actions are put back
// once none is.
class GroupSignals {
 public:
  GroupSignals() = default;
  // Once the child is spawned: its group follows those signals from now on.
  void watch(pid_t group);
  // Before the child is reaped, and before anything else the group's id
  // could name: the signals leave it alone from now on.
  void unwatch();
  ~GroupSignals() { unwatch(); }

  GroupSignals(const GroupSignals&) = delete;
  GroupSignals& operator=(const GroupSignals&) = delete;

 private:
  pid_t group_ = 0;
};

}  // namespace process::internal
