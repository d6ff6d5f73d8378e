// SPDX-License-Identifier: MIT
// A throwaway Flatpak world with a local remote named "flathub" and the app
// org.test.Hello at its newest build, made by tests/fixture/flathub-sandbox.sh.
// The remote and the app live in the system installation, the per-user one,
// or both. Without root only the per-user world can be made: tests that use
// the sandbox skip themselves where it cannot be made (no flatpak, or a
// world that needs the system installation while not root).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/harness.h"

namespace harness {

// Where a copy of the remote or of the app lives.
enum class Installation { System, User };

// "--system" or "--user": how flatpak is told which installation to use.
std::string Option(Installation where);

struct SandboxOptions {
  int builds = 3;
  // Where the "flathub" remote is added. Unset: the default world, the
  // system installation as root and the per-user one otherwise.
  std::optional<std::vector<Installation>> remote;
  // Where org.test.Hello is installed (empty: nowhere). Unset: where the
  // remote is.
  std::optional<std::vector<Installation>> install;
  std::map<int, std::string> subjects;  // build number -> subject, instead of "Build N"
  std::string timestamp;                // one date for every build, e.g. "2021-03-04T05:06:07Z"
  // Run as root: build and drive the world as the user "nobody", the way a
  // contributor without root has it; only the per-user installation is
  // there then. Otherwise: no effect, the world is unprivileged anyway.
  bool unprivileged = false;
};

class Sandbox {
 public:
  Sandbox() = default;
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox();

  // Builds the sandbox; returns why it could not (a world that needs the
  // system installation while not root: "needs root: ..."), or empty text.
  std::string make(const SandboxOptions& options);
  std::string make(int builds = 3);

  const std::vector<std::string>& commits() const { return commits_; }  // newest first
  // Where the app is installed (the system installation if in both);
  // where the remote is when the app is nowhere.
  Installation defaultInstallation() const;
  const std::vector<Installation>& remoteInstallations() const { return remote_; }
  const std::vector<Installation>& appInstallations() const { return install_; }

  // The sandbox's own variables (FLATPAK_*, and without root the address of
  // its system bus), which any program driving flatpak in it needs.
  Env variables() const;
  // These with a HOME, PATH and locale of the sandbox: the environment that
  // points flatpak, and so rollwise, at the sandbox.
  Env env(const Env& extra = {}) const;

  // Runs a program (flatpak, rollwise, ...) found on PATH within the sandbox.
  Outcome run(const std::vector<std::string>& argv, const Env& extra = {}) const;
  // Runs flatpak with these arguments within the sandbox.
  Outcome flatpak(const std::vector<std::string>& args, const Env& extra = {}) const;
  // The same on a pseudo-terminal, typing each answer at flatpak's prompts.
  Outcome runOnTerminal(const std::vector<std::string>& answers, const std::vector<std::string>& argv,
                        const Env& extra = {}) const;

  // Exports more refs into the remote (tests/fixture/more-refs.sh):
  // org.test.Platform and its extension org.test.Platform.GL.default in
  // branches 23.08 and 24.08, org.test.Hello//beta, and the apps
  // org.test.Renamed, org.test.Ending and org.test.New, three builds each.
  // Their commits newest first, by "ID//BRANCH"; empty when it failed.
  std::map<std::string, std::vector<std::string>> addRefs() const;

  // A ref's installed commit (the app's unless named): `flatpak info
  // --show-commit`, given --system/--user when `where` is set (unset,
  // flatpak shows the per-user copy of a ref in both). Empty when it is not
  // installed there.
  std::string installedCommit(std::optional<Installation> where = {},
                              const std::string& ref = "org.test.Hello") const;
  // The masks of one installation: `flatpak mask --system/--user`. Unset
  // means defaultInstallation(), since a plain `flatpak mask` always lists
  // the system's, which stays empty in the per-user world.
  std::vector<std::string> masks(std::optional<Installation> where = {}) const;

 private:
  std::string root() const { return dir_ / "sandbox"; }
  bool privileged() const;
  // Every program run in the sandbox starts through these words (setpriv as
  // nobody), or directly where there are none.
  std::vector<std::string> through(std::vector<std::string> argv) const;

  TempDir dir_;
  bool made_ = false;
  std::vector<std::string> commits_;
  std::vector<Installation> remote_;
  std::vector<Installation> install_;
  std::vector<std::string> asUser_;
};

}  // namespace harness
