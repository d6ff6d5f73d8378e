// SPDX-License-Identifier: MIT
// The child-process runner: looks a program up on the search path, starts it
// with an argument vector (never through a shell), wires each standard
// stream, waits for it, and says how the run ended: an outcome and, for a
// failure, the one text that reports it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace process {

// Bytes captured from a child. Grows with realloc, which moves the pages of
// a large block instead of copying them, so a capture of hundreds of
// megabytes never needs twice its size in memory.
class Captured {
 public:
  std::string_view view() const { return {data_.get(), size_}; }
  size_t size() const { return size_; }
  // Room for at least `wanted` more bytes at the end, growing to no more
  // than `most` bytes in all where that is enough; nullptr when the memory
  // for it cannot be had (what is held so far stays).
  char* reserveTail(size_t wanted, size_t most = SIZE_MAX);
  void commit(size_t added) { size_ += added; }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Where one of the child's standard streams goes.
enum class Stream {
  Null,     // the null device
  Capture,  // a pipe drained into memory while the child runs (output streams only)
  Inherit,  // the program's own stream
};

struct Command {
  std::string path;                        // resolved executable; empty when the lookup failed
  std::optional<std::string> lookupError;  // why the lookup failed, as the run will report it
  std::vector<std::string> argv;           // argv[0] is the name that was looked up
  std::vector<std::string> env;            // "NAME=value" entries set on top of the inherited environment
  Stream in = Stream::Null;
  Stream out = Stream::Null;
  Stream err = Stream::Null;
  // Once this much time has passed since the start the child is killed
  // (SIGKILL) and the run ends with Outcome::TimedOut, its error the kill's
  // own "signal: killed"; zero waits as long as the child runs.
  //
  // A child with a captured stream or a time limit runs in a process group
  // of its own, and what it started is ended with it: the whole group is
  // killed at the time limit, and whatever is left of it once the child
  // itself has ended. A signal that would end this program (SIGINT,
  // SIGQUIT, SIGTERM, SIGHUP) ends the group first, since the terminal's
  // no longer reach it, so nothing it started outlives a Ctrl-C either; and
  // Ctrl-Z (SIGTSTP) stops the group with this program, which continues it
  // once it is continued itself.
  std::chrono::milliseconds timeout{0};
  // The most bytes kept of each captured stream (or handed to onOutput); a
  // child that writes more is killed (its whole group, as above) and the
  // run fails with kCaptureTooLarge. Zero keeps everything.
  size_t maxCapture = 0;
  // When set, what the child writes on a captured standard output is handed
  // here piece by piece as it arrives, instead of being kept in Result::out.
  // An exception it throws ends the run: the child is killed and reaped, and
  // the exception goes on to Run's caller.
  std::function<void(std::string_view)> onOutput;
  // When set, called about every tickEvery while the child runs, whether it
  // writes or not, and not before the first tickEvery has passed.
  std::function<void()> onTick;
  std::chrono::milliseconds tickEvery{0};
  // The child has the user's terminal (its streams are inherited): while it
  // runs, SIGINT and SIGQUIT from the terminal are left to the child alone,
  // SIGTERM and SIGHUP sent to this program are passed on to it, and the
  // run's outcome is how the child ended. It stays in the terminal's
  // foreground process group.
  bool interactive = false;
  // Tuning for a child that writes its output in many small pieces: the
  // room asked for in each capture pipe (zero keeps the system's), and how
  // long to let the output gather in the pipe after a small read before
  // reading again (zero reads at once).
  size_t pipeBytes = 0;
  std::chrono::milliseconds gatherDelay{0};
};

// Builds a command for `name`, looking it up on PATH now, entry by entry. A
// match found only through a relative entry (such as "." or an empty entry)
// is refused, so that the current directory never decides what runs.
Command MakeCommand(const std::string& name, std::vector<std::string> args);

// The error of a run whose child wrote more than its Command's maxCapture.
inline constexpr std::string_view kCaptureTooLarge = "output too large to capture";
// The error of a run whose capture could not get the memory it needed.
inline constexpr std::string_view kCaptureOutOfMemory = "not enough memory for the output";

// How a run ended.
enum class Outcome {
  Exited,       // the child exited, with Result::exitStatus
  Signaled,     // a signal ended the child, other than the time limit's kill
  TimedOut,     // the child ran past Command::timeout, and its kill ended it
  NotFound,     // the lookup found nothing to run; nothing was started
  NotStarted,   // a pipe or the spawn failed; nothing was started
  WaitFailed,   // the child's status could not be had, so success cannot be told
  TooLarge,     // a capture passed maxCapture, and the child was killed
  OutOfMemory,  // a capture could not get the memory it needed, and the child was killed
};

struct Result {
  Outcome outcome = Outcome::NotStarted;
  int exitStatus = 0;  // with Outcome::Exited: the child's own exit status
  // Unless ok(), the failure as a report shows it: "exit status 1",
  // "signal: killed", "exec: ...", "fork/exec ...: ...", "wait: ...",
  // kCaptureTooLarge, kCaptureOutOfMemory, ...
  std::string error;
  Captured out;  // captured standard output
  Captured err;  // captured standard error
  // An interactive child's: the terminal's SIGINT or SIGQUIT came while it
  // had the terminal, whatever the child then made of it.
  bool interrupted = false;

  // The child started and exited with status 0.
  bool ok() const { return outcome == Outcome::Exited && exitStatus == 0; }
};

// Runs the command to its end. Returns once the child has ended, even when a
// process it left behind still holds a captured pipe open. Every child
// starts with the default action for every signal, none blocked, and no
// descriptor open beyond its three standard streams, whatever this program
// inherited.
Result Run(const Command& command);

// A child started by Start, whose run wait() takes to its end as Run does.
// One let go of without a wait() is killed and reaped. Until then its
// output waits in its pipes, so a child that writes more than a pipe holds
// waits too.
class Running {
 public:
  Running(Running&&) noexcept;
  Running& operator=(Running&&) noexcept;
  ~Running();

  // The run's result; once only. With onTick, it is called while the
  // child runs as a Command's is.
  Result wait(std::function<void()> onTick = {}, std::chrono::milliseconds tickEvery = {});
  // Whether the child has ended, so that wait() would not wait for it (one
  // that never started has); asked without reaping it.
  bool ended() const;

 private:
  struct State;
  explicit Running(std::unique_ptr<State> state);
  friend Running Start(const Command& command);
  friend void WaitForStartedRuns();
  std::unique_ptr<State> state_;
};

// Starts the command, to be waited for later: for a query that can run
// beside another one. Not for an interactive command.
Running Start(const Command& command);

// Waits for every run that Start began and nothing has waited for yet, so
// that none is left running once the program ends (a report ends it while
// a query beside it may still run): the first Start registers it to run at
// end::End. Their results are let go of. A run that is being waited for
// already, one whose callback ends the program, is left to the end itself.
void WaitForStartedRuns();

// Makes sure descriptors 0, 1 and 2 are open, so that no pipe or file opened
// later lands on one of them and a child's or our own output goes astray. A
// closed one is occupied by the null device in the opposite direction, so
// that using it still fails the way a closed stream would.
void GuardStandardDescriptors();

}  // namespace process
