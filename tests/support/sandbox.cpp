// The throwaway flathub sandbox for tests that drive the real flatpak.
#include "support/sandbox.h"

#include <unistd.h>

namespace harness {

std::string Sandbox::make(int builds) {
  if (::geteuid() != 0) return "the flatpak sandbox needs root: flatpak sends system changes to its helper";
  if (!Exists("/usr/bin/flatpak")) return "flatpak is not installed (apt-get install flatpak)";
  const Outcome made = RunInFiles(
      {"/bin/bash", SourceDir() + "/tests/fixture/flathub-sandbox.sh", dir_ / "sandbox", std::to_string(builds)},
      {});
  if (made.status != 0) return "flathub-sandbox.sh failed: " + made.err;
  commits_ = Lines(ReadFile(dir_ / "sandbox/commits.txt"));
  return {};
}

Env Sandbox::env(const Env& extra) const {
  Env env = {"FLATPAK_SYSTEM_DIR=" + (dir_ / "sandbox/system"), "FLATPAK_USER_DIR=" + (dir_ / "sandbox/user"),
             "FLATPAK_CONFIG_DIR=" + (dir_ / "sandbox/config"), "HOME=" + (dir_ / "home"),
             "PATH=" + std::string(ROLLWISE_BINARY_DIR) + ":/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

Outcome Sandbox::run(const std::vector<std::string>& argv, const Env& extra) const {
  std::vector<std::string> viaEnv = {"/usr/bin/env"};
  viaEnv.insert(viaEnv.end(), argv.begin(), argv.end());
  return RunInFiles(viaEnv, env(extra));
}

Outcome Sandbox::runOnTerminal(const std::vector<std::string>& answers, const std::vector<std::string>& argv,
                               const Env& extra) const {
  std::vector<std::string> command = {PTYRUN_BINARY, "--timeout", "60"};
  for (const std::string& answer : answers) {
    command.push_back("--answer");
    command.push_back(answer);
  }
  command.push_back("--");
  command.insert(command.end(), argv.begin(), argv.end());
  return run(command, extra);
}

std::string Sandbox::installedCommit() const {
  const std::vector<std::string> lines = Lines(run({"flatpak", "info", "--show-commit", "org.test.Hello"}).out);
  return lines.empty() ? "" : lines.front();
}

std::vector<std::string> Sandbox::masks() const {
  std::vector<std::string> masks;
  for (std::string line : Lines(run({"flatpak", "mask"}).out)) {
    line.erase(0, line.find_first_not_of(" \t"));
    if (!line.empty()) masks.push_back(line);
  }
  return masks;
}

}  // namespace harness
