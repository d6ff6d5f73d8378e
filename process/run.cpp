// SPDX-License-Identifier: MIT
// The child-process runner. All of posix_spawn, pipes, poll and waitpid live
// in process/; callers never touch a file descriptor. A run goes through
// five steps: wire the streams, spawn (process/spawn.cpp), drain the pipes
// while the child runs, take the rest it left in them, and reap it
// (process/drain.cpp). This file looks the program up, leads the run
// through those steps and judges how it ended.
#include "process/run.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <utility>

#include "end/end.h"
#include "process/child.h"

namespace process {

char* Captured::reserveTail(size_t wanted, size_t most) {
  if (capacity_ - size_ < wanted) {
    size_t capacity = capacity_ == 0 ? 64 * 1024 : capacity_;
    while (capacity - size_ < wanted) capacity *= 2;
    capacity = std::max(std::min(capacity, most), size_ + wanted);
    void* grown = std::realloc(data_.get(), capacity);
    if (grown == nullptr) return nullptr;
    (void)data_.release();
    data_.reset(static_cast<char*>(grown));
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

namespace {

using internal::Child;
using internal::CutShort;

// ---------------------------------------------------------------------------
// Looking a program up

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

// "a::b:" is a, the empty entry, b and the empty entry; an unset or empty
// search path has no entries at all.
std::vector<std::string_view> splitSearchPath(std::string_view list) {
  std::vector<std::string_view> entries;
  if (list.empty()) return entries;
  for (size_t start = 0;;) {
    const size_t colon = list.find(':', start);
    entries.push_back(list.substr(start, colon - start));
    if (colon == std::string_view::npos) return entries;
    start = colon + 1;
  }
}

std::string notFoundError(const std::string& name, const char* why) {
  return "exec: \"" + name + "\": " + why;
}

// ---------------------------------------------------------------------------
// How the run ended

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    std::string name = ::strsignal(WTERMSIG(status));
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return "signal: " + name + (WCOREDUMP(status) ? " (core dumped)" : "");
  }
  return "unknown wait status " + std::to_string(status);
}

// The run's outcome: a capture cut short fails it whatever the child's
// status, and so does a child that could not be waited for.
void judge(const CutShort& cut, const Child& child, Result& result) {
  if (cut) {
    result.outcome = *cut;
    result.error = *cut == Outcome::TooLarge ? kCaptureTooLarge : kCaptureOutOfMemory;
    return;
  }
  if (child.waitError) {
    result.outcome = Outcome::WaitFailed;
    result.error = *child.waitError;
    return;
  }
  const int status = *child.status;  // Reap() waits until there is one or the other
  if (WIFEXITED(status)) {
    result.outcome = Outcome::Exited;
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    const bool deadlinesKill = child.killedAtDeadline && WTERMSIG(status) == SIGKILL;
    result.outcome = deadlinesKill ? Outcome::TimedOut : Outcome::Signaled;
  } else {
    result.outcome = Outcome::WaitFailed;
  }
  if (!result.ok()) result.error = describeStatus(status);
}

}  // namespace

Command MakeCommand(const std::string& name, std::vector<std::string> args) {
  Command command;
  command.argv.push_back(name);
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  if (name.find('/') != std::string::npos) {
    command.path = name;
    return command;
  }
  const char* searchPath = std::getenv("PATH");
  for (std::string_view dir : splitSearchPath(searchPath != nullptr ? searchPath : "")) {
    if (dir.empty()) dir = ".";
    std::string candidate = joinPath(dir, name);
    if (!isExecutableFile(candidate)) continue;
    if (dir.front() != '/') {
      command.lookupError =
          notFoundError(name, "cannot run executable found relative to current directory");
    } else {
      command.path = std::move(candidate);
    }
    return command;
  }
  command.lookupError = notFoundError(name, "executable file not found in $PATH");
  return command;
}

// One run, from its start to its reaping. A run let go of before its end
// (never waited for, or ended by an exception from the caller's onOutput or
// onTick) kills its child and reaps it, so that none is ever left behind.
struct Running::State {
  explicit State(const Command& c) : command(c) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    forget();
    if (!started || reaped) return;
    child.kill();
    wiring.drains.clear();
    terminal.reset();
    group.unwatch();
    internal::Reap(child);
  }

  // Wires the streams and spawns the child; false, with the result
  // judged, when it could not be started. Whichever way it goes, the
  // signals held back meanwhile are given back as they were.
  bool start() {
    if (command.lookupError) return fail(Outcome::NotFound, *command.lookupError);
    if (std::optional<std::string> error = internal::Wire(command, result, wiring))
      return fail(Outcome::NotStarted, std::move(*error));
    child.ownGroup = internal::RunsInOwnGroup(command);
    // For a child with a process group of its own, the ending signals are
    // held back from before it is spawned until its group is watched, so
    // that a signal in between waits for the group to be known; whichever
    // way the start goes, they are given back as they were.
    std::optional<end::SignalsBlocked> held;
    if (child.ownGroup) held.emplace(end::EndingSignals());
    if (command.interactive) terminal.emplace();
    child.started = std::chrono::steady_clock::now();
    std::optional<std::string> spawnError = internal::Spawn(command, wiring, child.pid);
    wiring.childEnds.clear();
    if (spawnError) {
      terminal.reset();
      return fail(Outcome::NotStarted, std::move(*spawnError));
    }
    started = true;
    if (child.ownGroup) group.watch(child.pid);
    if (terminal) terminal->passOnTo(child.pid);
    unwaited().push_back(this);
    end::RunAtEnd(WaitForStartedRuns);
    return true;
  }

  // The runs started and not waited for, which the program's end waits for.
  static std::vector<State*>& unwaited() {
    static std::vector<State*> runs;
    return runs;
  }
  void forget() { std::erase(unwaited(), this); }

  // Drains the child's output, ends what is left of its group once it has
  // ended, reaps it and judges the run.
  void finish() {
    forget();
    CutShort cut = internal::DrainWhileRunning(child, wiring.drains, command);
    if (!cut) cut = internal::TakeTheRest(wiring.drains, command);
    if (cut) child.kill();
    wiring.drains.clear();
    internal::WaitUntilEnded(child);
    result.interrupted = terminal && terminal->interrupted();
    terminal.reset();
    child.endGroup();
    group.unwatch();
    internal::Reap(child);
    reaped = true;
    judge(cut, child, result);
  }

  bool fail(Outcome outcome, std::string error) {
    result.outcome = outcome;
    result.error = std::move(error);
    return false;
  }

  Command command;  // its own copy: a Start()ed run outlives the caller's
  Result result;
  internal::Wiring wiring;
  std::optional<internal::TerminalSignals> terminal;
  internal::GroupSignals group;
  Child child;
  bool started = false;
  bool reaped = false;
};

Running::Running(std::unique_ptr<State> state) : state_(std::move(state)) {}
Running::Running(Running&&) noexcept = default;
Running& Running::operator=(Running&&) noexcept = default;
Running::~Running() = default;

Result Running::wait(std::function<void()> onTick, std::chrono::milliseconds tickEvery) {
  if (onTick) {
    state_->command.onTick = std::move(onTick);
    state_->command.tickEvery = tickEvery;
  }
  if (state_->started && !state_->reaped) state_->finish();
  Result result = std::move(state_->result);
  state_.reset();
  return result;
}

bool Running::ended() const {
  if (!state_->started || state_->reaped) return true;
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(state_->child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid != 0;
}

Running Start(const Command& command) {
  auto state = std::make_unique<Running::State>(command);
  state->start();
  return Running(std::move(state));
}

Result Run(const Command& command) { return Start(command).wait(); }

void WaitForStartedRuns() {
  while (!Running::State::unwaited().empty()) Running::State::unwaited().back()->finish();
}

void GuardStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
  }
}

}  // namespace process
