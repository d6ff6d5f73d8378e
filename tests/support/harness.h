// Test helpers: temporary folders, files, and running rollwise with a fake
// or real flatpak, its standard streams in files.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace harness {

// A folder that is removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents, bool executable = false);
bool Exists(const std::string& path);

// The lines of a text, without their newlines.
std::vector<std::string> Lines(const std::string& text);

struct Outcome {
  int status = -1;      // exit status; -1 when the program did not exit normally
  std::string error;    // the runner's text when the status is not 0
  std::string out;      // everything written to standard output
  std::string err;      // everything written to standard error
};

using Env = std::vector<std::string>;  // "NAME=value" entries put on top of ours

// Runs a program by path with standard input read from a file holding
// `input`, and standard output and error written to files, so that a child
// inheriting them can be told apart from one given a pipe or the null device.
Outcome RunInFiles(const std::vector<std::string>& argv, const Env& env,
                   const std::string& input = "");

// A folder holding a fake `flatpak` that records each call (its arguments,
// where its standard streams lead, its LC_ALL) and does what files in the
// folder tell it per subcommand: <sub>.stdout and <sub>.stderr are printed,
// <sub>.exit is the exit status, <sub>.signal a signal it kills itself with.
class FakeFlatpak {
 public:
  FakeFlatpak();
  const std::string& dir() const { return dir_.path(); }

  // Sets what the fake does for one subcommand ("remote-info", "update", ...).
  void set(const std::string& sub, const std::string& what, const std::string& contents);

  struct Call {
    std::vector<std::string> args;  // after the program name
    std::string argv0;
    std::string in, out, err;       // "null", "pipe", "file:<name>" or "tty"
    std::string lcAll;              // "unset" when LC_ALL was not set
  };
  std::vector<Call> calls() const;

  // Runs rollwise with this fake first on PATH.
  Outcome run(const std::vector<std::string>& args, const Env& env = {}) const;

 private:
  TempDir dir_;
};

std::string RollwiseBinary();
std::string SourceDir();

}  // namespace harness
