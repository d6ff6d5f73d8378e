// A throwaway Flatpak installation with a local remote named "flathub" and
// the app org.test.Hello installed at its newest build, made by
// tests/fixture/flathub-sandbox.sh. Tests that use it skip themselves where
// it cannot be made (no flatpak, or not root).
#pragma once

#include <string>
#include <vector>

#include "support/harness.h"

namespace harness {

class Sandbox {
 public:
  // Builds the sandbox; returns why it could not, or empty text.
  std::string make(int builds = 3);

  const std::vector<std::string>& commits() const { return commits_; }  // newest first
  // The environment that points flatpak, and so rollwise, at the sandbox.
  Env env(const Env& extra = {}) const;

  // Runs a program (flatpak, rollwise, ...) found on PATH within the sandbox.
  Outcome run(const std::vector<std::string>& argv, const Env& extra = {}) const;
  // The same on a pseudo-terminal, typing each answer at flatpak's prompts.
  Outcome runOnTerminal(const std::vector<std::string>& answers, const std::vector<std::string>& argv,
                        const Env& extra = {}) const;

  std::string installedCommit() const;
  std::vector<std::string> masks() const;

 private:
  TempDir dir_;
  std::vector<std::string> commits_;
};

}  // namespace harness
