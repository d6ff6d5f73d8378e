// SPDX-License-Identifier: MIT
// The child-process runner. All of posix_spawn, pipes, poll and waitpid live
// here; callers never touch a file descriptor. A run goes through five
// steps: wire the streams, spawn, drain the pipes while the child runs, take
// the rest it left in them, and reap it.
#include "process/run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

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
// Small owners of what a run holds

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

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// ---------------------------------------------------------------------------
// Wiring the streams

// The read end of a pipe that a child writes one of its streams into.
struct Drain {
  Fd fd;
  Captured* sink = nullptr;
};

struct Wiring {
  FileActions actions;
  std::vector<Drain> drains;
  std::vector<Fd> childEnds;  // ours to close once the child has its copies
};

// Fills in the file actions that give the child its three streams, and
// closes every other descriptor in it: a descriptor that this program's
// parent left open without close-on-exec is none of the child's business.
// Returns the error that stops the run, if any.
std::optional<std::string> wire(const Command& command, Result& result, Wiring& wiring) {
  const struct {
    int fd;
    Stream stream;
    Captured* sink;
  } streams[] = {{STDIN_FILENO, command.in, nullptr},
                 {STDOUT_FILENO, command.out, &result.out},
                 {STDERR_FILENO, command.err, &result.err}};
  for (const auto& s : streams) {
    if (s.stream == Stream::Capture && s.sink != nullptr) {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
      wiring.drains.push_back({Fd(ends[0]), s.sink});
      wiring.childEnds.emplace_back(ends[1]);
      if (command.pipeBytes != 0) ::fcntl(ends[0], F_SETPIPE_SZ, static_cast<int>(command.pipeBytes));
      posix_spawn_file_actions_adddup2(wiring.actions.get(), ends[1], s.fd);
    } else if (s.stream != Stream::Inherit) {
      posix_spawn_file_actions_addopen(wiring.actions.get(), s.fd, "/dev/null",
                                       s.fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
  }
  posix_spawn_file_actions_addclosefrom_np(wiring.actions.get(), STDERR_FILENO + 1);
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The terminal's signals, while an interactive child runs

std::atomic<pid_t> gForwardTo{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

void forwardSignal(int signal) {
  const int saved = errno;
  if (const pid_t pid = gForwardTo.load(); pid > 0) ::kill(pid, signal);
  errno = saved;
}

// While the child has the user's terminal, a Ctrl-C or Ctrl-\ reaches the
// child from the terminal itself; this program must outlive it to act on
// how it ended, so it ignores both. SIGTERM and SIGHUP, which are sent to
// this program alone, are passed on to the child. Everything is put back
// as it was when this ends.
class TerminalSignals {
 public:
  // Before the child is spawned: SIGTERM and SIGHUP are held back until
  // there is a child to pass them to.
  TerminalSignals() {
    sigset_t passed;
    sigemptyset(&passed);
    for (int signal : kPassed) sigaddset(&passed, signal);
    ::sigprocmask(SIG_BLOCK, &passed, &savedMask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < std::size(kIgnored); ++i) ::sigaction(kIgnored[i], &ignore, &savedIgnored_[i]);
  }

  // Once the child runs: what was held back, and whatever comes later, goes to it.
  void passOnTo(pid_t pid) {
    gForwardTo.store(pid);
    struct sigaction pass {};
    pass.sa_handler = forwardSignal;
    pass.sa_flags = SA_RESTART;
    sigfillset(&pass.sa_mask);
    for (size_t i = 0; i < std::size(kPassed); ++i) ::sigaction(kPassed[i], &pass, &savedPassed_[i]);
    ::sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
  }

  // Called while the child, ended, is not yet reaped, so that a signal
  // passed on can only ever reach it.
  ~TerminalSignals() {
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, nullptr);
    if (gForwardTo.exchange(0) > 0)
      for (size_t i = 0; i < std::size(kPassed); ++i) ::sigaction(kPassed[i], &savedPassed_[i], nullptr);
    for (size_t i = 0; i < std::size(kIgnored); ++i) ::sigaction(kIgnored[i], &savedIgnored_[i], nullptr);
    ::sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
  }

  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

 private:
  static constexpr int kIgnored[] = {SIGINT, SIGQUIT};
  static constexpr int kPassed[] = {SIGTERM, SIGHUP};
  sigset_t savedMask_{};
  struct sigaction savedIgnored_[std::size(kIgnored)] {};
  struct sigaction savedPassed_[std::size(kPassed)] {};
};

// ---------------------------------------------------------------------------
// Spawning

// The inherited environment with the command's own entries put on top; of
// several entries for one name, the last one counts, and only it is passed
// on, since programs differ in which of two equal names they take.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  auto overriddenLater = [&](std::string_view entry, size_t from) {
    for (size_t i = from; i < overrides.size(); ++i)
      if (nameOf(overrides[i]) == nameOf(entry)) return true;
    return false;
  };
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!overriddenLater(*entry, 0)) merged.emplace_back(*entry);
  for (size_t i = 0; i < overrides.size(); ++i)
    if (!overriddenLater(overrides[i], i + 1)) merged.push_back(overrides[i]);
  return merged;
}

std::vector<char*> pointersTo(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A child that may have to be killed before it ends gets a process group of
// its own, so that what it starts is killed with it. The interactive child
// stays in the terminal's foreground group, where the terminal's signals
// and input reach it.
bool runsInOwnGroup(const Command& command) {
  return !command.interactive && (command.timeout.count() > 0 || command.maxCapture > 0);
}

// Starts the child with the default action for every signal and none
// blocked: an ignored SIGINT or SIGPIPE of ours is not the child's. Sets
// the child's pid, or returns the error that stops the run.
std::optional<std::string> spawn(const Command& command, Wiring& wiring, pid_t& pid) {
  SpawnAttributes attributes;
  sigset_t none;
  sigemptyset(&none);
  // sigfillset leaves out the two signals that the C library keeps for
  // itself, and posix_spawn hands those to the child ignored, which would
  // outlast the exec. A set with every bit asks for their default as well.
  sigset_t every;
  std::memset(&every, 0xff, sizeof every);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setsigdefault(attributes.get(), &every);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (runsInOwnGroup(command)) {
    posix_spawnattr_setpgroup(attributes.get(), 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(attributes.get(), flags);

  std::vector<std::string> argv = command.argv;
  std::vector<std::string> env = mergedEnvironment(command.env);
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<char*> envPointers = pointersTo(env);
  // posix_spawn never hands a file it cannot execute to a shell, unlike
  // execvp: a file of an unknown format fails here with ENOEXEC.
  const int error = ::posix_spawn(&pid, command.path.c_str(), wiring.actions.get(), attributes.get(),
                                  argvPointers.data(), envPointers.data());
  if (error == 0) return std::nullopt;
  return "fork/exec " + command.path + ": " + std::strerror(error);
}

// ---------------------------------------------------------------------------
// The running child

int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

struct Child {
  pid_t pid = -1;
  bool ownGroup = false;
  Fd pidfd;                              // readable once the child has ended
  std::optional<int> status;             // once reaped
  std::optional<std::string> waitError;  // when it could not be waited for

  // Kills the child, and its whole group when it has one. Never called once
  // it is reaped, when its pid may already be another process's.
  void kill() const {
    if (!status && !waitError) ::kill(ownGroup ? -pid : pid, SIGKILL);
  }
};

// How a capture was cut short (Outcome::TooLarge or Outcome::OutOfMemory);
// nothing while it goes on.
using CutShort = std::optional<Outcome>;

// Reads what is there now, at most `most` bytes, into the drain's capture,
// keeping it within `bound` bytes (zero: no bound). Returns how much it
// read, 0 once the pipe is at its end (or has nothing more for now, when it
// is non-blocking); `cut` says when it must not go on.
size_t readSome(Drain& drain, size_t most, size_t bound, CutShort& cut) {
  // One byte past the bound tells a child that wrote too much from one
  // that wrote exactly that much.
  const size_t room = bound == 0 ? SIZE_MAX : bound + 1 - std::min(drain.sink->size(), bound);
  most = std::min(most, room);
  char* tail = drain.sink->reserveTail(most, bound == 0 ? SIZE_MAX : bound + 1);
  if (tail == nullptr) {
    cut = Outcome::OutOfMemory;
    return 0;
  }
  for (;;) {
    const ssize_t n = ::read(drain.fd.get(), tail, most);
    if (n > 0) {
      drain.sink->commit(static_cast<size_t>(n));
      if (bound != 0 && drain.sink->size() > bound) cut = Outcome::TooLarge;
      return static_cast<size_t>(n);
    }
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

constexpr size_t kChunk = 256 * 1024;

// A read that brings less than this means the child writes in dribs and
// drabs; with a gathering delay, its output is left to gather in the pipe
// for that long before the next read.
constexpr size_t kDribble = 16 * 1024;

// Whether the child has ended, by its pidfd (the last descriptor polled),
// or else by a wait that does not block, which reaps it.
bool hasEnded(Child& child, const std::vector<pollfd>& watched) {
  if (child.pidfd.isOpen()) return watched.back().revents != 0;
  int status = 0;
  const pid_t waited = ::waitpid(child.pid, &status, WNOHANG);
  if (waited == child.pid) child.status = status;
  else if (waited < 0 && errno != EINTR) child.waitError = std::string("wait: ") + std::strerror(errno);
  return child.status || child.waitError;
}

// How long poll may wait: until the deadline, if one is pending; forever
// (-1) otherwise, or `wanted` when that is sooner.
int pollTimeout(int wanted, std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) return wanted;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  const int leftMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000));
  return wanted < 0 ? leftMs : std::min(wanted, leftMs);
}

// Drains the captured pipes while the child runs, and stops as soon as the
// child has ended: a grandchild may keep a pipe open long after that, and
// the caller must not wait for it. A child still running at the deadline is
// killed. Without a pidfd (older kernels) the child's end is found by
// polling, which reaps it. Returns how the capture was cut short, if it was.
CutShort drainWhileRunning(Child& child, std::vector<Drain>& drains, const Command& command) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (command.timeout.count() > 0) deadline = Clock::now() + command.timeout;
  if (drains.empty() && !deadline) return std::nullopt;  // nothing to do but reap
  child.pidfd.reset(openPidfd(child.pid));
  const int gatherMs = static_cast<int>(command.gatherDelay.count());
  bool gather = false;
  CutShort cut;
  for (;;) {
    if (deadline && Clock::now() >= *deadline) {
      child.kill();
      deadline.reset();
    }
    // While the child's output gathers, only its end is waited for.
    const bool readPipes = !gather;
    std::vector<pollfd> watched;
    for (const Drain& d : drains)
      if (d.fd.isOpen() && readPipes) watched.push_back({d.fd.get(), POLLIN, 0});
    if (child.pidfd.isOpen()) watched.push_back({child.pidfd.get(), POLLIN, 0});
    const int wanted = gather ? gatherMs : child.pidfd.isOpen() ? -1 : 20;
    if (watched.empty() && wanted < 0 && !deadline) return std::nullopt;
    gather = false;
    if (::poll(watched.data(), watched.size(), pollTimeout(wanted, deadline)) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    size_t slot = 0;
    for (Drain& d : drains) {
      if (!d.fd.isOpen() || !readPipes || watched[slot++].revents == 0) continue;
      const size_t got = readSome(d, kChunk, command.maxCapture, cut);
      if (cut) return cut;
      if (got == 0) d.fd.reset();
      if (got > 0 && got < kDribble && gatherMs > 0) gather = true;
    }
    if (hasEnded(child, watched)) return std::nullopt;
  }
}

// Whatever the child wrote before it ended is in the pipe now; takes that
// much and no more, without waiting for writers that outlive the child: a
// process it left behind may go on writing for ever, and reading until the
// pipe runs dry would then never end. Returns how the capture was cut
// short, if it was.
CutShort takeTheRest(std::vector<Drain>& drains, const Command& command) {
  CutShort cut;
  for (Drain& d : drains) {
    if (!d.fd.isOpen()) continue;
    ::fcntl(d.fd.get(), F_SETFL, ::fcntl(d.fd.get(), F_GETFL) | O_NONBLOCK);
    int pending = 0;
    if (::ioctl(d.fd.get(), FIONREAD, &pending) != 0) pending = 0;
    for (auto left = static_cast<size_t>(pending); left > 0;) {
      const size_t got = readSome(d, left, command.maxCapture, cut);
      if (cut) return cut;
      if (got == 0) break;
      left -= got;
    }
    d.fd.reset();
  }
  return std::nullopt;
}

// Waits until the child has ended, leaving it to be reaped.
void waitUntilEnded(const Child& child) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

// The child's wait status, or the error of a wait that failed: with no
// status there is nothing to tell success by, so the run has failed.
void reap(Child& child) {
  while (!child.status && !child.waitError) {
    int status = 0;
    if (::waitpid(child.pid, &status, 0) == child.pid) child.status = status;
    else if (errno != EINTR) child.waitError = std::string("wait: ") + std::strerror(errno);
  }
}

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
  const int status = *child.status;  // reap() waits until there is one or the other
  if (WIFEXITED(status)) {
    result.outcome = Outcome::Exited;
    result.exitStatus = WEXITSTATUS(status);
  } else {
    result.outcome = WIFSIGNALED(status) ? Outcome::Signaled : Outcome::WaitFailed;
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

Result Run(const Command& command) {
  Result result;
  if (command.lookupError) {
    result.outcome = Outcome::NotFound;
    result.error = *command.lookupError;
    return result;
  }
  Wiring wiring;
  if (std::optional<std::string> error = wire(command, result, wiring)) {
    result.outcome = Outcome::NotStarted;
    result.error = std::move(*error);
    return result;
  }

  std::optional<TerminalSignals> terminal;
  if (command.interactive) terminal.emplace();
  Child child;
  child.ownGroup = runsInOwnGroup(command);
  std::optional<std::string> spawnError = spawn(command, wiring, child.pid);
  wiring.childEnds.clear();
  if (spawnError) {
    result.outcome = Outcome::NotStarted;
    result.error = std::move(*spawnError);
    return result;
  }
  if (terminal) terminal->passOnTo(child.pid);

  CutShort cut = drainWhileRunning(child, wiring.drains, command);
  if (!cut) cut = takeTheRest(wiring.drains, command);
  if (cut) child.kill();
  wiring.drains.clear();
  if (terminal) {
    waitUntilEnded(child);
    terminal.reset();
  }
  reap(child);
  judge(cut, child, result);
  return result;
}

void GuardStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
  }
}

void TakeBackChildSignal() { ::signal(SIGCHLD, SIG_DFL); }

}  // namespace process
