// SPDX-License-Identifier: MIT
// The root command: downgrade an application, and mask it on request.
#include "cmd/root.h"

#include <cstdlib>
#include <optional>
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
bool VersionGiven = false;

namespace {

constexpr const char* kRootAdvice = "\nPlease try running with root privileges.";

// The installations that hold the application. When flatpak cannot say,
// there is one entry without an installation: the commands then run without
// naming one, and flatpak picks as it always does.
using Copies = std::vector<std::optional<Installation>>;

Copies copiesOf(const std::string& pkgName) {
  const std::vector<Installation> holding = InstallationsHolding(pkgName);
  if (holding.empty()) return {std::nullopt};
  return Copies(holding.begin(), holding.end());
}

// A mask works on one installation, so a copy in each is masked. The line
// says it once, when all of them are.
void mask(const Copies& copies) {
  for (const std::optional<Installation>& copy : copies) {
    const process::Result result = RunMask(PkgName, copy);
    if (!result.ok) output::Fatal({"Error: ", output::Error{result.error}, kRootAdvice});
  }
  output::Line({"Marked ", PkgName, " as ignored for upgrade."});
}

// flatpak leaves a masked application alone even when given a commit, says
// "Nothing to do." and exits 0; with copies in two installations, it asks
// for each, and one may stay where it was. A downgrade that did not happen
// must never be reported as done, so the commit of every copy is checked.
// Where flatpak cannot tell, nothing can be checked and the run goes on.
void ensureVersionInstalled(const Copies& copies) {
  for (const std::optional<Installation>& copy : copies) {
    // A single copy is asked of flatpak's own choice, as it always was.
    const process::Result query = RunInstalledCommitQuery(PkgName, copies.size() == 1 ? std::nullopt : copy);
    if (!query.ok) continue;
    const std::string installed(TrimmedAnswer(query.out.view()));
    if (installed.empty() || installed == Version) continue;
    const std::string where = copy ? " in " + DescribeInstallation(*copy) : "";
    output::Fatal({"Error: flatpak left ", PkgName, where, " at commit ", installed, " instead of ", Version,
                   ".\nIf it is masked against updates, lift the mask with \"", MaskRemovalCommand(PkgName, copy),
                   "\" and try again."});
  }
}

[[noreturn]] void downgrade() {
  const Copies copies = copiesOf(PkgName);
  output::Line({"Downgrading ", PkgName, "to ", Version});
  if (!RunUpdate(Version, PkgName).ok) output::Fatal({"Error: ", kRootAdvice});
  ensureVersionInstalled(copies);
  // The update had the user's terminal, so none of its output came here.
  output::Line({"Text was: "});
  if (IgnoreUpgrade) mask(copies);
  output::Line({"Downgrade successful!"});
  ::_exit(0);
}

// An empty commit would have flatpak open an object of no name; a script
// whose variable came out empty must not get some other build instead.
void refuseEmptyVersion() {
  if (VersionGiven && Version.empty())
    output::Fatal({"Error: the commit given with -v/--version is empty: name a commit, or leave the option "
                   "out to roll back to the previous build"});
}

void rootHandler(const cli::Command&, const std::vector<std::string>& args) {
  PkgName = args.front();
  RefuseOptionLikeIdentifier(PkgName);
  refuseEmptyVersion();
  if (Version.empty()) Version = GetPreviousVersion(PkgName);
  if (Version.empty())
    output::Fatal({"Error: the history of " + PkgName + " holds no earlier build to roll back to"});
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
             .given = &VersionGiven,
             .completeValue = CompleteVersions},
        },
    .subcommands = {&getVersionsCmd},
    .completeArgs = CompleteInstalledApps,
};

void Execute(int argc, char* argv[]) {
  process::GuardStandardDescriptors();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (cli::Execute(rootCmd, args) != 0) std::exit(1);
}

}  // namespace rollwise
