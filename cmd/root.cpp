// SPDX-License-Identifier: MIT
// The root command: downgrade an application, and mask it on request.
#include "cmd/root.h"

#include <algorithm>
#include <optional>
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

// The installations that hold the ref the user named. When flatpak cannot
// say, there is one entry without an installation: the commands then run
// without naming one, and flatpak picks as it does by itself.
using Copies = std::vector<std::optional<Installation>>;

Copies copiesOf(const std::optional<std::vector<InstalledRef>>& named) {
  if (!named || named->empty()) return {std::nullopt};
  const std::vector<Installation> holding = InstallationsOf(*named);
  return Copies(holding.begin(), holding.end());
}

bool known(const Copies& copies) { return copies.front().has_value(); }

// "the system installation and the per-user installation"
std::string describeAll(const Copies& copies) {
  std::string text;
  for (size_t at = 0; at < copies.size(); ++at)
    text += (at == 0 ? "" : at + 1 == copies.size() ? " and " : ", ") + DescribeInstallation(*copies[at]);
  return text;
}

// A mask works on one installation, so a copy in each is masked. The line
// says it once, when all of them are.
void mask(const Copies& copies) {
  for (const std::optional<Installation>& copy : copies) {
    const process::Result result = RunMask(PkgName, copy);
    if (!result.ok()) output::Fatal({"Error: ", output::Error{result.error}, kRootAdvice});
  }
  output::Line({"Marked ", PkgName, " as ignored for upgrade."});
}

// The commit of one copy; nothing when flatpak cannot tell. A single copy
// is asked of flatpak's own choice, and so is one it cannot place.
std::optional<std::string> installedCommit(const Copies& copies, const std::optional<Installation>& copy) {
  const process::Result query = RunInstalledCommitQuery(PkgName, copies.size() == 1 ? std::nullopt : copy);
  if (!query.ok()) return std::nullopt;
  return std::string(TrimmedAnswer(query.out.view()));
}

// Whether the installation holds the ref still, as far as flatpak can say.
bool stillHolds(const Installation& in) {
  const std::optional<std::vector<InstalledRef>> named = InstalledRefsNamed(PkgName);
  if (!named) return true;
  const std::vector<Installation> holding = InstallationsOf(*named);
  return std::find(holding.begin(), holding.end(), in) != holding.end();
}

std::string removalAdvice(const std::string& command) {
  return "If it is masked against updates, lift the mask with \"" + command + "\" and try again.";
}

// What the user can do about a copy that stayed put: lift the masks of its
// installation that keep the ref from updates, by the patterns they were
// set with, or, when none is found, the mask rollwise itself would set.
std::string maskAdvice(const std::optional<Installation>& copy, const std::optional<std::vector<InstalledRef>>& named) {
  if (copy) {
    std::vector<std::string> covering;
    if (const std::optional<std::vector<std::string>> patterns = MaskPatterns(copy); patterns && named)
      for (const std::string& pattern : *patterns)
        if (std::any_of(named->begin(), named->end(), [&](const InstalledRef& ref) {
              return ref.installation == *copy && MaskCovers(pattern, ref);
            }))
          covering.push_back(pattern);
    if (!covering.empty())
      return removalAdvice(MaskRemovalCommand(covering, copy));
  }
  return removalAdvice(MaskRemovalCommand(PkgName, copy));
}

// flatpak leaves a masked ref alone even when given a commit, says "Nothing
// to do." and exits 0; with copies in two installations, it asks for each,
// and one may stay where it was; and an end-of-life app may be replaced by
// another. A downgrade that did not happen must never be reported as done,
// so every copy is checked. Where flatpak cannot tell and the copy is still
// there, nothing can be checked and the run goes on.
void ensureVersionInstalled(const Copies& copies, const std::optional<std::vector<InstalledRef>>& named) {
  for (const std::optional<Installation>& copy : copies) {
    const std::optional<std::string> installed = installedCommit(copies, copy);
    if (!installed && copy && !stillHolds(*copy))
      output::Fatal({"Error: flatpak removed or replaced " + PkgName + " in " + DescribeInstallation(*copy) +
                     " during the update, so it is no longer installed there; nothing was masked."});
    if (!installed || installed->empty() || *installed == Version) continue;
    const std::string where = copy ? " in " + DescribeInstallation(*copy) : "";
    output::Fatal({"Error: flatpak left ", PkgName, where, " at commit ", *installed, " instead of ", Version,
                   ".\n" + maskAdvice(copy, named)});
  }
}

// After a failed update, the copies that moved all the same: with several,
// the user may have said yes for one and no for another.
void reportPartialUpdate(const Copies& copies) {
  if (copies.size() < 2) return;
  Copies moved, stayed;
  for (const std::optional<Installation>& copy : copies) {
    const std::optional<std::string> installed = installedCommit(copies, copy);
    if (installed) (*installed == Version ? moved : stayed).push_back(copy);
  }
  if (moved.empty() || stayed.empty()) return;
  output::Fatal({"Error: flatpak moved " + PkgName + " to commit " + Version + " in " + describeAll(moved) +
                     " but not in " + describeAll(stayed) + "; nothing was masked.",
                 kRootAdvice});
}

// The installed refs are asked for once, before the update: the copies to
// update, check and mask, and the advice, all come from that one answer.
// Only whether a copy is still there at all is asked again after it.
[[noreturn]] void downgrade(InstalledRefsQuery& installed) {
  const std::optional<std::vector<InstalledRef>> named = installed.refsNamed(PkgName);
  const Copies copies = copiesOf(named);
  output::Line({"Downgrading ", PkgName, "to ", Version});
  if (!RunUpdate(Version, PkgName).ok()) {
    if (known(copies)) reportPartialUpdate(copies);
    output::Fatal({"Error: ", kRootAdvice});
  }
  ensureVersionInstalled(copies, named);
  // The update had the user's terminal, so none of its output came here.
  output::Line({"Text was: "});
  if (IgnoreUpgrade) mask(copies);
  output::Line({"Downgrade successful!"});
  output::End(0);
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
  // Both queries only read, and neither needs the other: the installed refs
  // are listed while the history is read, and the history's second asking
  // uses them too. With -v the list is read before the update all the same,
  // since a list beside the update could see it half done.
  InstalledRefsQuery installed = ParseRefName(PkgName) ? StartInstalledRefsQuery() : InstalledRefsQuery();
  if (Version.empty()) Version = GetPreviousVersion(PkgName, &installed);
  if (Version.empty()) {
    (void)installed.refs();  // read beside, it ends before the report does
    output::Fatal({"Error: the history of " + PkgName + " holds no earlier build to roll back to"});
  }
  downgrade(installed);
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
  if (cli::Execute(rootCmd, args) != 0) output::End(1);
}

}  // namespace rollwise
