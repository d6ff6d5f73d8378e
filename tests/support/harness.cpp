// SPDX-License-Identifier: MIT
// Test helpers.
#include "support/harness.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs programs for the tests and collects how they ended and what they wrote. RunInFiles ties the
// parts together: it puts the input into a TempDir, has Started fork and exec with the standard
// streams bound to files there, waits, and only then reads the files back into the Outcome.
// FakeFlatpak builds on it, putting a script named flatpak first on PATH and reading that script's
// calls from a log in its own directory.
extern char** environ;

namespace fs = std::filesystem;

namespace harness {

std::string RollwiseBinary() { return ROLLWISE_BINARY; }
std::string ShortLimitsBinary() { return ROLLWISE_SHORT_LIMITS_BINARY; }
std::string UnstartableListBinary() { return ROLLWISE_UNSTARTABLE_LIST_BINARY; }
std::string SourceDir() { return ROLLWISE_SOURCE_DIR; }

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "rollwise-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// A file that cannot be opened reads as empty text, so calls() is simply empty while there is no
// log.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void WriteFile(const std::string& path, const std::string& contents, bool executable) {
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream closes at the end of this statement, so the contents are written out
  // before the file can be run.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
  if (executable)
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

bool Exists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

namespace {

// Our environment with the entries put on top; of two equal names only
// the last is kept.
std::vector<std::string> environmentWith(const Env& overrides) {
  std::vector<std::string> merged;
  auto add = [&merged](const std::string& entry) {
    // The name keeps its '=', so that PATH=x replaces PATH=y but leaves PATHS=y alone.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(merged, [&name](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
    merged.push_back(entry);
  };
  for (char** entry = environ; *entry != nullptr; ++entry) add(*entry);
  for (const std::string& entry : overrides) add(entry);
  return merged;
}

// The pointers lead into words, which must stay alive and unchanged until exec; execve needs the
// null at the end.
std::vector<char*> pointersTo(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string describeEnd(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

}  // namespace

// The strings and pointer arrays are made before the fork because allocating in the child could
// hang on a lock another thread held. argv[0] must be a path, as execve does not search PATH. A
// stream that cannot be opened ends the child with 126, a failed exec with 127, and wait() reports
// both as exit statuses.
Started::Started(const Launch& launch) {
  std::vector<std::string> argv = launch.argv;
  std::vector<std::string> env = environmentWith(launch.env);
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<char*> envPointers = pointersTo(env);
  const struct {
    const std::string& path;
    int fd;
    int flags;
  } streams[] = {{launch.in, STDIN_FILENO, O_RDONLY},
                 {launch.out, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC},
                 {launch.err, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC}};
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ != 0) return;
  // The child: nothing but system calls until exec.
  if (launch.ownGroup) ::setpgid(0, 0);
  for (const auto& s : streams) {
    if (s.path.empty()) continue;
    const int fd = ::open(s.path.c_str(), s.flags, 0644);
    if (fd < 0) ::_exit(126);
    // open gives the lowest free number, which is s.fd itself if the parent had that stream
    // closed; closing it then would lose the stream.
    if (fd != s.fd) {
      ::dup2(fd, s.fd);
      ::close(fd);
    }
  }
  // Comes after the files, so outFd wins over launch.out.
  if (launch.outFd >= 0) ::dup2(launch.outFd, STDOUT_FILENO);
  // Blocked and ignored signals both carry over exec: the mask is emptied so that the parent's
  // does not reach the program, and the ignored ones are set for it on purpose.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal : launch.ignoredSignals) ::signal(signal, SIG_IGN);
  ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
  ::_exit(127);
}

// A child nobody waited for is killed and reaped, so a test that ends early leaves no process
// behind.
Started::~Started() {
  if (waited_) return;
  ::kill(pid_, SIGKILL);
  (void)wait();
}

Outcome Started::wait() {
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid_, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  waited_ = true;
  Outcome outcome;
  outcome.peakKiB = usage.ru_maxrss;
  // A child ended by a signal has no exit status and gets -1; for SIGKILL, error then reads
  // "killed by signal 9".
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.error = describeEnd(status);
  return outcome;
}

Outcome RunInFiles(const std::vector<std::string>& argv, const Env& env, const std::string& input) {
  TempDir streams;
  WriteFile(streams / "stdin", input);
  // With files instead of pipes the child cannot block on a full pipe while nobody reads. Being
  // declared after streams, started is destroyed first, so the child is gone before its directory.
  Started started({.argv = argv,
                   .env = env,
                   .in = streams / "stdin",
                   .out = streams / "stdout",
                   .err = streams / "stderr"});
  Outcome outcome = started.wait();
  outcome.out = ReadFile(streams / "stdout");
  outcome.err = ReadFile(streams / "stderr");
  return outcome;
}

FakeFlatpak::FakeFlatpak() {
  WriteFile(dir_ / "bin/flatpak", ReadFile(SourceDir() + "/tests/e2e/fake-flatpak.sh"), true);
  // rollwise refuses a ref that flatpak lists as not installed, so the fake
  // lists the app the tests roll back until a test says otherwise.
  set("list", "stdout", kHelloInstalled);
}

void FakeFlatpak::set(const std::string& sub, const std::string& what, const std::string& contents) {
  WriteFile(dir_ / (sub + "." + what), contents);
}

void FakeFlatpak::unset(const std::string& sub, const std::string& what) {
  std::filesystem::remove(dir_ / (sub + "." + what));
}

void FakeFlatpak::forgetCalls() const { std::filesystem::remove(dir_ / "calls"); }

// A call line opens a record and the lines after it fill it, so the log must begin with one:
// "call", "arg update", "arg -y" give one Call with args {update, -y}. Only the first space splits
// a line, so values may hold spaces.
std::vector<FakeFlatpak::Call> FakeFlatpak::calls() const {
  std::vector<Call> calls;
  for (const std::string& line : Lines(ReadFile(dir_ / "calls"))) {
    const std::string key = line.substr(0, line.find(' '));
    const std::string value = line.size() > key.size() ? line.substr(key.size() + 1) : "";
    if (key == "call") calls.emplace_back();
    else if (key == "arg") calls.back().args.push_back(value);
    else if (key == "in") calls.back().in = value;
    else if (key == "out") calls.back().out = value;
    else if (key == "err") calls.back().err = value;
    else if (key == "lc_all") calls.back().lcAll = value;
    else if (key == "env") calls.back().env.push_back(value);
  }
  return calls;
}

Outcome FakeFlatpak::run(const std::vector<std::string>& args, const Env& env, const std::string& binary) const {
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), args.begin(), args.end());
  // Entries of env follow these and so replace them, as environmentWith keeps the last of equal
  // names.
  Env full = {"PATH=" + (dir_ / "bin") + ":/usr/bin:/bin", "LC_ALL=de_DE.UTF-8"};
  full.insert(full.end(), env.begin(), env.end());
  return RunInFiles(argv, full);
}

}  // namespace harness
