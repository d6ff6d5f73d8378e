// Test helpers.
#include "support/harness.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "process/run.h"

namespace fs = std::filesystem;

namespace harness {

std::string RollwiseBinary() { return ROLLWISE_BINARY; }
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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void WriteFile(const std::string& path, const std::string& contents, bool executable) {
  fs::create_directories(fs::path(path).parent_path());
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

Outcome RunInFiles(const std::vector<std::string>& argv, const Env& env, const std::string& input) {
  TempDir streams;
  WriteFile(streams / "stdin", input);
  // bash opens the three files and then becomes the program itself, so the
  // program's streams are exactly these files.
  std::vector<std::string> args = {
      "-c", "exec \"$0\" \"$@\" <\"$HARNESS_STDIN\" >\"$HARNESS_STDOUT\" 2>\"$HARNESS_STDERR\""};
  args.insert(args.end(), argv.begin(), argv.end());
  process::Command command = process::MakeCommand("/bin/bash", args);
  command.env = env;
  command.env.push_back("HARNESS_STDIN=" + (streams / "stdin"));
  command.env.push_back("HARNESS_STDOUT=" + (streams / "stdout"));
  command.env.push_back("HARNESS_STDERR=" + (streams / "stderr"));
  const process::Result result = process::Run(command);

  Outcome outcome;
  outcome.error = result.error;
  if (result.ok) outcome.status = 0;
  else if (result.error.rfind("exit status ", 0) == 0) outcome.status = std::stoi(result.error.substr(12));
  outcome.out = ReadFile(streams / "stdout");
  outcome.err = ReadFile(streams / "stderr");
  return outcome;
}

FakeFlatpak::FakeFlatpak() {
  WriteFile(dir_ / "bin/flatpak", ReadFile(SourceDir() + "/tests/e2e/fake-flatpak.sh"), true);
}

void FakeFlatpak::set(const std::string& sub, const std::string& what, const std::string& contents) {
  WriteFile(dir_ / (sub + "." + what), contents);
}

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
  }
  return calls;
}

Outcome FakeFlatpak::run(const std::vector<std::string>& args, const Env& env) const {
  std::vector<std::string> argv = {RollwiseBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  Env full = {"PATH=" + (dir_ / "bin") + ":/usr/bin:/bin", "LC_ALL=de_DE.UTF-8"};
  full.insert(full.end(), env.begin(), env.end());
  return RunInFiles(argv, full);
}

}  // namespace harness
