// The root command: downgrade an application, and mask it on request.
#include "cmd/root.h"

#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "cmd/flatpak.h"
#include "cmd/getVersions.h"
#include "output/output.h"
#include "process/run.h"

namespace rollwise {

std::string PkgName;
std::string Version;
bool IgnoreUpgrade = false;

namespace {

constexpr const char* kRootAdvice = "\nPlease try running with root privileges.";

// The longest line the examination reads; a longer one ends it.
constexpr size_t kMaxUpdateLine = 64 * 1024;

void mask() {
  const process::Result result = RunMask(PkgName);
  if (!result.ok) output::Fatal({"Error: ", output::Error{result.error}, kRootAdvice});
  output::Line({"Marked ", PkgName, " as ignored for upgrade."});
}

// flatpak leaves a masked application alone even when given a commit, says
// "Nothing to do." and exits 0. A downgrade that did not happen must never
// be reported as done, so the installed commit is checked; when flatpak
// cannot tell, nothing can be checked and the run goes on.
void ensureVersionInstalled() {
  const process::Result query = RunInstalledCommitQuery(PkgName);
  if (!query.ok) return;
  const std::string installed(TrimmedAnswer(query.out.view()));
  if (installed.empty() || installed == Version) return;
  output::Fatal({"Error: flatpak left " + PkgName + " at commit " + installed + " instead of " + Version +
                 ".\nIf it is masked against updates, lift the mask with \"flatpak mask --remove " +
                 PkgName + "\" and try again."});
}

[[noreturn]] void downgrade() {
  output::Line({"Downgrading ", PkgName, "to ", Version});
  // The update writes to the user's terminal, not to us, so there is nothing
  // of its output to examine here.
  const std::string_view updateOutput;
  if (!RunUpdate(Version, PkgName).ok) output::Fatal({"Error: ", kRootAdvice});
  ensureVersionInstalled();

  const UpdateOutput examined = examineUpdateOutput(updateOutput);
  if (examined.nothingToDo) ::_exit(0);
  output::Line({"Text was: " + examined.gathered});

  if (IgnoreUpgrade) mask();
  output::Line({"Downgrade successful!"});
  ::_exit(0);
}

void rootHandler(const cli::Command&, const std::vector<std::string>& args) {
  PkgName = args.front();
  RefuseOptionLikeIdentifier(PkgName);
  if (Version.empty()) Version = GetPreviousVersion(PkgName);
  downgrade();
}

}  // namespace

const cli::Command rootCmd = {
    .name = "rollwise",
    .shortDescription = "Used to downgrade flatpak applications to a previous version.",
    .positionalCount = 1,
    .run = rootHandler,
    .flags =
        {
            {.name = "ignore-upgrage",
             .shorthand = 'i',
             .kind = cli::FlagKind::Switch,
             .description = "Mark flatpak as ignored for upgrade",
             .switchValue = &IgnoreUpgrade},
            {.name = "version",
             .shorthand = 'v',
             .kind = cli::FlagKind::Text,
             .description = "Commit hash of the specific version",
             .textValue = &Version,
             .completeValue = CompleteVersions},
        },
    .subcommands = {&getVersionsCmd},
    .completeArgs = CompleteInstalledApps,
};

UpdateOutput examineUpdateOutput(std::string_view output) {
  UpdateOutput examined;
  while (!output.empty()) {
    const size_t newline = output.find('\n');
    std::string_view line = output.substr(0, newline);
    if (line.size() >= kMaxUpdateLine) break;
    output.remove_prefix(newline == std::string_view::npos ? output.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("Nothing to do.") != std::string_view::npos) {
      examined.nothingToDo = true;
      break;
    }
    examined.gathered.insert(0, line);
  }
  return examined;
}

void Execute(int argc, char* argv[]) {
  process::GuardStandardDescriptors();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (cli::Execute(rootCmd, args) != 0) std::exit(1);
}

}  // namespace rollwise
