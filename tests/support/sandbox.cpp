// SPDX-License-Identifier: MIT
// The throwaway flathub sandbox for tests that drive the real flatpak.
#include "support/sandbox.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace harness {
namespace {

bool isRoot() { return ::geteuid() == 0; }

bool holds(const std::vector<Installation>& places, Installation where) {
  return std::find(places.begin(), places.end(), where) != places.end();
}

// The fixture's word for a set of installations: system, user, both or none.
std::string fixtureWord(const std::vector<Installation>& places) {
  const bool system = holds(places, Installation::System);
  const bool user = holds(places, Installation::User);
  if (system && user) return "both";
  if (system) return "system";
  if (user) return "user";
  return "none";
}

// Each installation once, the system one first, as the fixture makes them.
std::vector<Installation> normalized(const std::vector<Installation>& places) {
  std::vector<Installation> result;
  // The order matters beyond the fixture: defaultInstallation() takes the front entry, so with
  // both places it answers System. {User, System, User} comes out as {System, User}.
  for (Installation where : {Installation::System, Installation::User})
    if (holds(places, where)) result.push_back(where);
  return result;
}

// What this world puts in the system installation, in words; empty for none.
std::string systemPart(const std::vector<Installation>& remote, const std::vector<Installation>& install) {
  const bool hasRemote = holds(remote, Installation::System);
  const bool hasApp = holds(install, Installation::System);
  if (hasRemote && hasApp) return "the test puts the remote and the app";
  if (hasRemote) return "the test puts the remote";
  if (hasApp) return "the test puts the app";
  return {};
}

std::string script() { return SourceDir() + "/tests/fixture/flathub-sandbox.sh"; }

// The folder of the flatpak first on the tests' own PATH: the sandbox, and
// everything run in it, use that one, so that the suite can be run against
// another flatpak unpacked beside the installed one. Empty without any.
std::string flatpakFolder() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path == nullptr ? "" : path;
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    // With "/opt/a:/usr/bin" the first turn takes "/opt/a" and leaves "/usr/bin". The second finds
    // no colon, so substr up to npos takes all that is left, and rest becomes empty, which ends
    // the loop.
    const std::string folder(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    // An empty entry, which a shell reads as the current folder, is passed over, so the answer
    // does not hang on where the tests are started.
    if (!folder.empty() && ::access((folder + "/flatpak").c_str(), X_OK) == 0) return folder;
  }
  return {};
}

}  // namespace

std::string Option(Installation where) { return where == Installation::System ? "--system" : "--user"; }

// Does nothing unless make() got as far as starting the fixture. The folder is still there while
// this body runs, since dir_ is destroyed after it, and the script is run as the same user that
// built the world.
Sandbox::~Sandbox() {
  // Ends the sandbox's system bus now rather than at its watchdog's next look.
  if (made_) RunInFiles(through({"/bin/bash", script(), "--clean", root()}), {});
}

// Root that has switched the world to nobody counts as unprivileged. make() fills asUser_, so the
// answer can change in the middle of that call.
bool Sandbox::privileged() const { return isRoot() && asUser_.empty(); }

std::vector<std::string> Sandbox::through(std::vector<std::string> argv) const {
  argv.insert(argv.begin(), asUser_.begin(), asUser_.end());
  return argv;
}

std::string Sandbox::make(int builds) {
  SandboxOptions options;
  options.builds = builds;
  return make(options);
}

std::string Sandbox::make(const SandboxOptions& options) {
  if (flatpakFolder().empty()) return "flatpak is not installed (apt-get install flatpak)";
  if (options.unprivileged && isRoot()) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return "there is no user nobody to build the unprivileged world as";
    if (!Exists("/usr/bin/setpriv")) return "setpriv is not installed (apt-get install util-linux)";
    // The folder was created by root; without a new owner, nobody could not build the sandbox
    // inside it.
    if (::chown(dir_.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return "cannot hand the sandbox to nobody";
    // Changing the uid and gid alone would keep root's supplementary groups, hence --clear-groups.
    // The closing "--" keeps setpriv from reading the options of the program that through() puts
    // behind it.
    asUser_ = {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
               "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"};
  }
  // Must stay below the switch to nobody, since privileged() reads asUser_: root asking for an
  // unprivileged world gets the per-user default here.
  remote_ = normalized(options.remote.value_or(
      std::vector<Installation>{privileged() ? Installation::System : Installation::User}));
  // An unset install follows the remote, while one that is set but empty stays empty and reaches
  // the fixture as "none".
  install_ = normalized(options.install.value_or(remote_));
  if (remote_.empty()) return "the sandbox needs the remote in at least one installation";
  // Root gets here only by asking for an unprivileged world and a system installation at once, a
  // contradiction in the options; any other user merely lacks root.
  if (const std::string what = systemPart(remote_, install_); !privileged() && !what.empty()) {
    if (isRoot()) return "an unprivileged world has no system installation, yet " + what + " there";
    return "needs root: " + what + " in the system installation, whose changes flatpak hands to its "
           "system helper unless run as root";
  }

  std::vector<std::string> argv = {"/bin/bash", script(), "--remote", fixtureWord(remote_), "--install",
                                   fixtureWord(install_)};
  // The entry {2, "Fix"} becomes the two words "--subject" and "2=Fix".
  for (const auto& [build, subject] : options.subjects) {
    argv.push_back("--subject");
    argv.push_back(std::to_string(build) + "=" + subject);
  }
  if (!options.timestamp.empty()) {
    argv.push_back("--timestamp");
    argv.push_back(options.timestamp);
  }
  argv.push_back(root());
  argv.push_back(std::to_string(options.builds));
  // Set before the run rather than on success: a fixture that fails halfway may leave things
  // behind, and the destructor cleans up only when this is true.
  made_ = true;
  const Outcome made = RunInFiles(through(argv), {});
  if (made.status != 0) return "flathub-sandbox.sh failed: " + made.err;
  commits_ = Lines(ReadFile(root() + "/commits.txt"));
  return {};
}

Installation Sandbox::defaultInstallation() const {
  if (!install_.empty()) return install_.front();
  if (!remote_.empty()) return remote_.front();
  return privileged() ? Installation::System : Installation::User;
}

Env Sandbox::variables() const {
  Env variables = {"FLATPAK_SYSTEM_DIR=" + root() + "/system", "FLATPAK_USER_DIR=" + root() + "/user",
                   "FLATPAK_CONFIG_DIR=" + root() + "/config"};
  if (!privileged()) variables.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + root() + "/system_bus_socket");
  return variables;
}

Env Sandbox::env(const Env& extra) const {
  Env env = variables();
  env.insert(env.end(), {"HOME=" + (dir_ / "home"),
                         "PATH=" + std::string(ROLLWISE_BINARY_DIR) + ":" + flatpakFolder() + ":/usr/bin:/bin",
                         "LC_ALL=C.UTF-8"});
  // The caller's entries go last because the last of two equal names counts, so a test can replace
  // HOME, PATH or LC_ALL.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

Outcome Sandbox::run(const std::vector<std::string>& argv, const Env& extra) const {
  // RunInFiles wants a program's path; env takes a bare name such as "flatpak" and looks it up on
  // the sandbox's PATH, after any switch to nobody has been made.
  std::vector<std::string> viaEnv = {"/usr/bin/env"};
  viaEnv.insert(viaEnv.end(), argv.begin(), argv.end());
  return RunInFiles(through(viaEnv), env(extra));
}

Outcome Sandbox::flatpak(const std::vector<std::string>& args, const Env& extra) const {
  std::vector<std::string> argv = {"flatpak"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, extra);
}

Outcome Sandbox::runOnTerminal(const std::vector<std::string>& answers, const std::vector<std::string>& argv,
                               const Env& extra) const {
  // Unlike flatpak(), this puts no program name in front: argv must begin with one. The "--" below
  // parts the terminal runner's options from that command.
  std::vector<std::string> command = {PTY_RUN_BINARY, "--timeout", "60"};
  for (const std::string& answer : answers) {
    command.push_back("--answer");
    command.push_back(answer);
  }
  command.push_back("--");
  command.insert(command.end(), argv.begin(), argv.end());
  return run(command, extra);
}

std::map<std::string, std::vector<std::string>> Sandbox::addRefs() const {
  const Outcome added = run({"/bin/bash", SourceDir() + "/tests/fixture/more-refs.sh", root() + "/repo", root() + "/more"});
  std::map<std::string, std::vector<std::string>> commits;
  if (added.status != 0) return commits;
  // "KIND/ID/ARCH/BRANCH N COMMIT", oldest first.
  for (const std::string& line : Lines(added.out)) {
    // For "app/org.test.Hello/x86_64/beta 2 abc", id is 4, just past the first slash, and arch is
    // the slash after the ID. The key becomes "org.test.Hello//beta", and the text after the last
    // space, "abc", is the commit.
    const size_t space = line.find(' ');
    const std::string ref = line.substr(0, space);
    const size_t id = ref.find('/') + 1;
    const size_t arch = ref.find('/', id);
    const std::string key = ref.substr(id, arch - id) + "//" + ref.substr(ref.rfind('/') + 1);
    std::vector<std::string>& ofRef = commits[key];
    // The script lists the oldest build first, so inserting each at the front leaves the newest
    // first.
    ofRef.insert(ofRef.begin(), line.substr(line.rfind(' ') + 1));
  }
  return commits;
}

std::string Sandbox::installedCommit(std::optional<Installation> where, const std::string& ref) const {
  std::vector<std::string> args = {"info", "--show-commit", ref};
  if (where) args.insert(args.begin() + 1, Option(*where));
  const Outcome info = flatpak(args);
  const std::vector<std::string> lines = Lines(info.out);
  return info.status != 0 || lines.empty() ? "" : lines.front();
}

std::vector<std::string> Sandbox::masks(std::optional<Installation> where) const {
  std::vector<std::string> masks;
  for (std::string line : Lines(flatpak({"mask", Option(where.value_or(defaultInstallation()))}).out)) {
    // Strips the indentation. On a line of blanks alone the search gives npos, which erases the
    // whole line, and the check below drops it.
    line.erase(0, line.find_first_not_of(" \t"));
    if (!line.empty()) masks.push_back(line);
  }
  return masks;
}

}  // namespace harness
