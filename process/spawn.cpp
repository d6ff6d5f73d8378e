// SPDX-License-Identifier: MIT
// Spawning and wiring: the child's three streams, its environment, its
// signals and its process group, and posix_spawn itself.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "process/child.h"

extern char** environ;

namespace process::internal {
namespace {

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

}  // namespace

// A descriptor that this program's parent left open without close-on-exec
// is none of the child's business, so every one above the three is closed
// in it.
std::optional<std::string> Wire(const Command& command, Result& result, Wiring& wiring) {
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
      Drain& drain = wiring.drains.emplace_back();
      drain.fd.reset(ends[0]);
      if (s.fd == STDOUT_FILENO && command.onOutput) drain.handTo = &command.onOutput;
      else drain.sink = s.sink;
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

// A child that may have to be killed before it ends, and one whose answer
// is read, gets a process group of its own, so that what it starts is
// killed with it, or once it has answered. The interactive child stays in
// the terminal's foreground group, where the terminal's signals and input
// reach it.
bool RunsInOwnGroup(const Command& command) {
  if (command.interactive) return false;
  const bool captures = command.out == Stream::Capture || command.err == Stream::Capture;
  return captures || command.timeout.count() > 0 || command.maxCapture > 0;
}

// An ignored SIGINT or SIGPIPE of ours is not the child's.
std::optional<std::string> Spawn(const Command& command, Wiring& wiring, pid_t& pid) {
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
  if (RunsInOwnGroup(command)) {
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

}  // namespace process::internal
