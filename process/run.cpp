// The child-process runner. All of posix_spawn, pipes, poll and waitpid live
// here; callers never touch a file descriptor.
#include "process/run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace process {

char* Captured::reserveTail(size_t wanted) {
  if (capacity_ - size_ < wanted) {
    size_t capacity = capacity_ == 0 ? 64 * 1024 : capacity_;
    while (capacity - size_ < wanted) capacity *= 2;
    void* grown = std::realloc(data_.get(), capacity);
    if (grown == nullptr) throw std::bad_alloc();
    (void)data_.release();
    data_.reset(static_cast<char*>(grown));
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

namespace {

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

// The inherited environment with the command's own entries put on top; of
// several entries for one name, the last one counts.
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

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    std::string name = ::strsignal(WTERMSIG(status));
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return "signal: " + name + (WCOREDUMP(status) ? " (core dumped)" : "");
  }
  return "unknown wait status " + std::to_string(status);
}

// The read end of a pipe that a child writes one of its streams into.
struct Drain {
  int fd = -1;
  Captured* sink = nullptr;
};

constexpr size_t kChunk = 256 * 1024;

// Reads what is there now, at most `most` bytes, and returns how much; 0
// once the pipe is at its end (or has nothing more for now, when it is
// non-blocking).
size_t readSome(Drain& drain, size_t most = kChunk) {
  for (;;) {
    ssize_t n = ::read(drain.fd, drain.sink->reserveTail(most), most);
    if (n > 0) {
      drain.sink->commit(static_cast<size_t>(n));
      return static_cast<size_t>(n);
    }
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

void closeDrain(Drain& drain) {
  ::close(drain.fd);
  drain.fd = -1;
}

int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// A read that brings less than this means the child writes in dribs and
// drabs (flatpak writes its history a line at a time); waking up for each
// one would cost more than the child's own work. So its output is left to
// gather in the pipe (made to hold a megabyte) for a moment before the next
// read. The child's end still ends the wait at once.
constexpr size_t kDribble = 16 * 1024;
constexpr int kGatherMs = 2;

// Drains the captured pipes while the child runs, and stops as soon as the
// child has ended: a grandchild may keep a pipe open long after that, and
// the caller must not wait for it. A child still running at the deadline is
// killed. Returns the child's wait status.
int drainAndWait(pid_t pid, std::vector<Drain>& drains, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  bool deadlinePending = limit.count() > 0;
  const Clock::time_point deadline = Clock::now() + limit;
  const bool watchChild = !drains.empty() || deadlinePending;
  const int pidfd = watchChild ? openPidfd(pid) : -1;
  bool childEnded = !watchChild;
  int status = 0;
  bool reaped = false;
  bool gather = false;
  while (!childEnded) {
    // While the child's output gathers, only its end is waited for.
    const bool readPipes = !gather;
    std::vector<pollfd> watched;
    for (const Drain& d : drains)
      if (d.fd >= 0 && readPipes) watched.push_back({d.fd, POLLIN, 0});
    if (pidfd >= 0) watched.push_back({pidfd, POLLIN, 0});
    if (watched.empty() && !deadlinePending && readPipes) break;
    // Without a pidfd (older kernels) the child's end is noticed by polling.
    int timeout = gather ? kGatherMs : pidfd >= 0 ? -1 : 20;
    gather = false;
    if (deadlinePending) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        ::kill(pid, SIGKILL);
        deadlinePending = false;
        continue;
      }
      const int leftMs = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60000));
      timeout = timeout < 0 ? leftMs : std::min(timeout, leftMs);
    }
    if (::poll(watched.data(), watched.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    size_t slot = 0;
    for (Drain& d : drains) {
      if (d.fd < 0 || !readPipes || watched[slot++].revents == 0) continue;
      const size_t got = readSome(d);
      if (got == 0) closeDrain(d);
      if (got > 0 && got < kDribble) gather = true;
    }
    if (pidfd >= 0) {
      childEnded = watched.back().revents != 0;
    } else if (::waitpid(pid, &status, WNOHANG) == pid) {
      childEnded = reaped = true;
    }
  }
  // Whatever the child wrote before it ended is in the pipe now; take that
  // much and no more, without waiting for writers that outlive the child: a
  // process it left behind may go on writing for ever, and reading until
  // the pipe runs dry would then never end.
  for (Drain& d : drains) {
    if (d.fd < 0) continue;
    ::fcntl(d.fd, F_SETFL, ::fcntl(d.fd, F_GETFL) | O_NONBLOCK);
    int pending = 0;
    if (::ioctl(d.fd, FIONREAD, &pending) != 0) pending = 0;
    for (auto left = static_cast<size_t>(pending); left > 0;) {
      const size_t got = readSome(d, left);
      if (got == 0) break;
      left -= got;
    }
    closeDrain(d);
  }
  if (pidfd >= 0) ::close(pidfd);
  while (!reaped) {
    if (::waitpid(pid, &status, 0) == pid) reaped = true;
    else if (errno != EINTR) break;
  }
  return status;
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
  if (command.path.empty()) {
    result.error = command.lookupError;
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::vector<Drain> drains;
  std::vector<int> childEnds;
  const struct {
    int fd;
    Stream stream;
    Captured* sink;
  } wiring[] = {{STDIN_FILENO, command.in, nullptr},
                {STDOUT_FILENO, command.out, &result.out},
                {STDERR_FILENO, command.err, &result.err}};
  for (const auto& w : wiring) {
    if (w.stream == Stream::Capture && w.sink != nullptr) {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        for (Drain& d : drains) closeDrain(d);
        for (int fd : childEnds) ::close(fd);
        posix_spawn_file_actions_destroy(&actions);
        return result;
      }
      // A larger pipe means fewer wake-ups for a long history.
      ::fcntl(ends[0], F_SETPIPE_SZ, 1024 * 1024);
      drains.push_back({ends[0], w.sink});
      childEnds.push_back(ends[1]);
      posix_spawn_file_actions_adddup2(&actions, ends[1], w.fd);
    } else if (w.stream != Stream::Inherit) {
      posix_spawn_file_actions_addopen(&actions, w.fd, "/dev/null",
                                       w.fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
  }

  // The child starts with no signal blocked, whatever the program blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv = command.argv;
  std::vector<std::string> env = mergedEnvironment(command.env);
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<char*> envPointers = pointersTo(env);
  pid_t pid = -1;
  // posix_spawn never hands a file it cannot execute to a shell, unlike
  // execvp: a file of an unknown format fails here with ENOEXEC.
  const int spawnError = ::posix_spawn(&pid, command.path.c_str(), &actions, &attributes,
                                       argvPointers.data(), envPointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  for (int fd : childEnds) ::close(fd);

  if (spawnError != 0) {
    for (Drain& d : drains) closeDrain(d);
    result.error = "fork/exec " + command.path + ": " + std::strerror(spawnError);
    return result;
  }

  const int status = drainAndWait(pid, drains, command.timeout);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  result.ok = result.exitStatus == 0;
  if (!result.ok) result.error = describeStatus(status);
  return result;
}

void GuardStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
  }
}

}  // namespace process
