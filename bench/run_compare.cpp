// SPDX-License-Identifier: MIT
// Runs whole commands side by side, round after round, and reports each
// one's median wall time, its spread, its peak memory and its ratio to the
// first command. The commands take turns within each round, in an order
// that rotates from round to round, so that a machine growing busier or
// quieter weighs on all of them alike.
//
//   rollwise_bench_run [--runs N] [--warmup N] [--out null|file|pipe]
//                      [--shell] [--tsv FILE] LABEL=COMMAND...
//
// A COMMAND is split at spaces and run directly, or with --shell handed to
// /bin/sh -c (for pipelines; give every command of a comparison --shell, so
// that each pays for one shell). Standard input and error are the null
// device; standard output is the null device, a file truncated before each
// run, or a pipe this program drains. Peak memory is the largest resident
// size of the command and of the children it waited for (getrusage).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> millis;
  std::vector<long> maxRssKiB;
};

enum class Out { Null, File, Pipe };

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "rollwise_bench_run: %s\n", message.c_str());
  std::exit(2);
}

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> result;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) result.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return result;
}

// One run: its wall time from just before the spawn to the end of the
// wait, in milliseconds, and its peak resident size.
void runOnce(Command& command, Out out, const std::string& outFile, bool record) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  int ends[2] = {-1, -1};
  if (out == Out::Null) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  } else if (out == Out::File) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    if (::pipe2(ends, O_CLOEXEC) != 0) die(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  }
  std::vector<char*> argv;
  for (std::string& word : command.argv) argv.push_back(word.data());
  argv.push_back(nullptr);

  const double start = now();
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) die("cannot run " + command.argv[0] + ": " + std::strerror(error));
  if (out == Out::Pipe) {
    ::close(ends[1]);
    static char sink[1 << 16];
    while (true) {
      const ssize_t n = ::read(ends[0], sink, sizeof sink);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    ::close(ends[0]);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) die(std::string("wait4: ") + std::strerror(errno));
  const double elapsed = now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(command.label + " failed");
  if (!record) return;
  command.millis.push_back(elapsed);
  command.maxRssKiB.push_back(usage.ru_maxrss);
}

template <typename T>
T quantile(std::vector<T> values, double q) {
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const size_t low = static_cast<size_t>(at);
  const size_t high = std::min(low + 1, values.size() - 1);
  const double part = at - static_cast<double>(low);
  return static_cast<T>(static_cast<double>(values[low]) * (1 - part) + static_cast<double>(values[high]) * part);
}

}  // namespace

int main(int argc, char* argv[]) {
  int runs = 30;
  int warmup = 3;
  Out out = Out::Null;
  bool shell = false;
  std::string tsv;
  std::vector<Command> commands;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) die(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--runs") runs = std::atoi(value().c_str());
    else if (arg == "--warmup") warmup = std::atoi(value().c_str());
    else if (arg == "--shell") shell = true;
    else if (arg == "--tsv") tsv = value();
    else if (arg == "--out") {
      const std::string where = value();
      if (where == "null") out = Out::Null;
      else if (where == "file") out = Out::File;
      else if (where == "pipe") out = Out::Pipe;
      else die("--out takes null, file or pipe");
    } else {
      const size_t equals = arg.find('=');
      if (equals == std::string::npos || equals == 0) die("expected LABEL=COMMAND, got " + arg);
      Command command;
      command.label = arg.substr(0, equals);
      const std::string text = arg.substr(equals + 1);
      command.argv = shell ? std::vector<std::string>{"/bin/sh", "-c", text} : words(text);
      if (command.argv.empty()) die("empty command for " + command.label);
      commands.push_back(std::move(command));
    }
  }
  if (commands.empty() || runs < 1) die("nothing to run");

  char outFile[] = "/tmp/rollwise-bench-out-XXXXXX";
  if (out == Out::File) {
    const int fd = ::mkstemp(outFile);
    if (fd < 0) die("mkstemp failed");
    ::close(fd);
  }
  for (int round = 0; round < warmup + runs; ++round) {
    for (size_t k = 0; k < commands.size(); ++k) {
      Command& command = commands[(k + static_cast<size_t>(round)) % commands.size()];
      runOnce(command, out, outFile, round >= warmup);
    }
  }
  if (out == Out::File) ::unlink(outFile);

  const double reference = quantile(commands.front().millis, 0.5);
  std::printf("| command | median ms | p10–p90 ms | max RSS MiB | ratio to %s |\n", commands.front().label.c_str());
  std::printf("|---|---:|---:|---:|---:|\n");
  FILE* table = tsv.empty() ? nullptr : std::fopen(tsv.c_str(), "a");
  for (const Command& command : commands) {
    const double median = quantile(command.millis, 0.5);
    const double rss = static_cast<double>(quantile(command.maxRssKiB, 0.5)) / 1024.0;
    std::printf("| %s | %.2f | %.2f–%.2f | %.1f | %.3f |\n", command.label.c_str(), median,
                quantile(command.millis, 0.1), quantile(command.millis, 0.9), rss, median / reference);
    if (table != nullptr)
      std::fprintf(table, "%s\t%.4f\t%.1f\t%.4f\n", command.label.c_str(), median, rss, median / reference);
  }
  if (table != nullptr) std::fclose(table);
  return 0;
}
