// SPDX-License-Identifier: MIT
// The root command: downgrade an application, and mask it on request.
#include "cmd/root.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "cmd/flatpak.h"
#include "cmd/getVersions.h"
#include "end/end.h"
#include "output/output.h"
#include "output/text.h"
#include "process/run.h"

namespace rollwise {

std::string PkgName;
std::string Version;
bool IgnoreUpgrade = false;
bool VersionGiven = false;

void ResetRunState() {
  PkgName.clear();
  Version.clear();
  IgnoreUpgrade = false;
  VersionGiven = false;
}

namespace {

constexpr const char* kRootAdvice = "\nPlease try running with root privileges.";

// Where the ref the user named is installed, as flatpak's list tells it.
struct Copies {
  // None: the list could not be had. Empty: it named nothing the word
  // names, so rollwise did not recognise what flatpak will act on.
  std::optional<std::vector<Installation>> listed;
  // The installed refs the word names, where the list could be had: what
  // the advice on masks is matched against.
  std::optional<std::vector<InstalledRef>> named;

  // The copies to act on: each installation that holds the ref, or, where
  // none is known, one in flatpak's own choice, the commands then naming no
  // installation.
  std::vector<std::optional<Installation>> each() const {
    if (!listed || listed->empty()) return {std::nullopt};
    return {listed->begin(), listed->end()};
  }
  bool unrecognised() const { return listed && listed->empty(); }
};

// A word that names several refs is refused here, before the announcement:
// a run with -v has asked nothing before this.
Copies copiesOf(InstalledRefsQuery& installed, const std::string& word) {
  const std::optional<std::vector<InstalledRef>>& all = installed.refs();
  RefuseAmbiguousRef(word, all);
  const std::optional<RefName> name = ParseRefName(word);
  if (!all || !name) return {};
  std::vector<InstalledRef> named = RefsNamed(*name, *all);
  return {InstallationsOf(named), std::move(named)};
}

// "the system installation and the per-user installation"
std::string describeAll(const std::vector<std::optional<Installation>>& copies) {
  std::vector<std::string> described(copies.size());
  std::transform(copies.begin(), copies.end(), described.begin(),
                 [](const std::optional<Installation>& copy) { return DescribeInstallation(*copy); });
  return ListedInWords(described);
}

// Where the word named nothing that flatpak's list holds, the installation
// to mask in could only be guessed, and a mask in the wrong one holds
// nothing back: the user is told how to set it instead.
[[noreturn]] void refuseToGuessTheMask() {
  output::Fatal({"Error: " + PkgName + " is now at commit " + Version + ", but it was not masked: flatpak lists no "
                 "installed ref that rollwise recognises as " + PkgName + ", so the installation to mask it in is "
                 "unknown. To keep it from updates, mask it where it is installed: \"" +
                 MaskCommand(PkgName, Installation{Installation::Kind::User, ""}) + "\" for a per-user copy, \"" +
                 MaskCommand(PkgName, std::nullopt) + "\" for the system one."});
}

// A mask works on one installation, so a copy in each is masked. The line
// says it once, when all of them are.
void mask(const Copies& copies) {
  if (copies.unrecognised()) refuseToGuessTheMask();
  for (const std::optional<Installation>& copy : copies.each()) {
    const process::Result result = RunMask(PkgName, copy);
    if (!result.ok()) output::Fatal({"Error: ", output::Error{result.error}, kRootAdvice});
  }
  output::Line({"Marked ", PkgName, " as ignored for upgrade."});
}

// The commit of one copy; nothing when flatpak cannot tell. A single copy
// is asked of flatpak's own choice, and so is one it cannot place.
std::optional<std::string> installedCommit(size_t copyCount, const std::optional<Installation>& copy) {
  const process::Result query = RunInstalledCommitQuery(PkgName, copyCount == 1 ? std::nullopt : copy);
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

// How to lift the masks of the copy's installation that keep the ref from
// updates, by the patterns they were set with, or, when none is found, the
// mask rollwise itself would set (MaskRemoval).
std::string maskRemoval(const std::optional<Installation>& copy, const std::optional<std::vector<InstalledRef>>& named) {
  const std::vector<std::string> ownMask = {MaskPatternFor(PkgName)};
  if (!copy) return MaskRemoval(ownMask, copy);
  const process::Result listing = RunMaskListing(copy);
  std::vector<std::string> covering;
  if (listing.ok() && named)
    for (const std::string& pattern : ParseMaskPatterns(listing.out.view()))
      if (std::any_of(named->begin(), named->end(), [&](const InstalledRef& ref) {
            return ref.installation == *copy && MaskCovers(pattern, ref);
          }))
        covering.push_back(pattern);
  if (!covering.empty()) return MaskRemoval(covering, copy);
  const std::string unlisted =
      RanOutOfTime(listing) ? " (flatpak did not list the masks of " + DescribeInstallation(*copy) + " in time)" : "";
  return MaskRemoval(ownMask, copy) + unlisted;
}

// What the user can do about the copies that stayed put: one piece of
// advice for the masks of every installation among them, so that a second
// try does not meet the next mask.
std::string maskAdvice(const std::vector<std::optional<Installation>>& stayed,
                       const std::optional<std::vector<InstalledRef>>& named) {
  std::vector<std::string> commands(stayed.size());
  std::transform(stayed.begin(), stayed.end(), commands.begin(),
                 [&](const std::optional<Installation>& copy) { return maskRemoval(copy, named); });
  return "If it is masked against updates, lift the " + std::string(commands.size() == 1 ? "mask" : "masks") +
         " with " + ListedInWords(commands) + " and try again.";
}

// A copy left at another commit, and the commit it was left at.
struct StayedCopy {
  std::optional<Installation> copy;
  std::string commit;
};

// "at commit X in the system installation and at commit Y in ...", the
// copies left at one commit named together.
std::string describeStayed(const std::vector<StayedCopy>& stayed) {
  std::vector<std::string> commits;
  for (const StayedCopy& copy : stayed)
    if (std::find(commits.begin(), commits.end(), copy.commit) == commits.end()) commits.push_back(copy.commit);
  std::vector<std::string> parts;
  for (const std::string& commit : commits) {
    std::vector<std::optional<Installation>> at;
    for (const StayedCopy& copy : stayed)
      if (copy.commit == commit) at.push_back(copy.copy);
    parts.push_back("at commit " + output::ShownText(commit) + " in " + describeAll(at));
  }
  return ListedInWords(parts);
}

// The report on copies of which some stayed put: with one copy in all, as
// it always was; with several, every copy that moved and every one that
// stayed, since the user meets each of them at the next try.
[[noreturn]] void reportStayed(const Copies& copies, const std::vector<std::optional<Installation>>& moved,
                               const std::vector<StayedCopy>& stayed) {
  std::vector<std::optional<Installation>> held(stayed.size());
  std::transform(stayed.begin(), stayed.end(), held.begin(), [](const StayedCopy& copy) { return copy.copy; });
  if (moved.empty() && stayed.size() == 1) {
    const std::string where = held.front() ? " in " + DescribeInstallation(*held.front()) : "";
    output::Fatal({"Error: flatpak left ", PkgName, where, " at commit ", output::ShownText(stayed.front().commit),
                   " instead of ", Version,
                   ".\n" + maskAdvice(held, copies.named)});
  }
  const std::string what = moved.empty() ? "left " + PkgName + " " + describeStayed(stayed) + " instead of " + Version
                                         : "moved " + PkgName + " to commit " + Version + " in " + describeAll(moved) +
                                               ", but left it " + describeStayed(stayed);
  output::Fatal({"Error: flatpak " + what + "; nothing was masked.\n" + maskAdvice(held, copies.named)});
}

// flatpak leaves a masked ref alone even when given a commit, says "Nothing
// to do." and exits 0; with copies in two installations, it asks for each,
// and one may stay where it was; and an end-of-life app may be replaced by
// another. A downgrade that did not happen must never be reported as done,
// so every copy is checked. Where flatpak cannot tell and the copy is still
// there, nothing can be checked and the run goes on.
void ensureVersionInstalled(const Copies& copies) {
  const std::vector<std::optional<Installation>> each = copies.each();
  std::vector<std::optional<Installation>> moved;
  std::vector<StayedCopy> stayed;
  for (const std::optional<Installation>& copy : each) {
    const std::optional<std::string> installed = installedCommit(each.size(), copy);
    if (!installed && copy && !stillHolds(*copy))
      output::Fatal({"Error: flatpak removed or replaced " + PkgName + " in " + DescribeInstallation(*copy) +
                     " during the update, so it is no longer installed there; nothing was masked."});
    if (!installed || installed->empty()) continue;
    if (*installed == Version)
      moved.push_back(copy);
    else
      stayed.push_back({copy, *installed});
  }
  if (!stayed.empty()) reportStayed(copies, moved, stayed);
}

// After a failed update, the copies that moved all the same: with several,
// the user may have said yes for one and no for another.
void reportPartialUpdate(const Copies& copies) {
  const std::vector<std::optional<Installation>> each = copies.each();
  if (each.size() < 2) return;
  std::vector<std::optional<Installation>> moved, stayed;
  for (const std::optional<Installation>& copy : each) {
    const std::optional<std::string> installed = installedCommit(each.size(), copy);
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
  const Copies copies = copiesOf(installed, PkgName);
  output::Line({"Downgrading ", PkgName, "to ", Version});
  if (!RunUpdate(Version, PkgName).ok()) {
    reportPartialUpdate(copies);
    output::Fatal({"Error: ", kRootAdvice});
  }
  ensureVersionInstalled(copies);
  // The update had the user's terminal, so none of its output came here.
  output::Line({"Text was: "});
  if (IgnoreUpgrade) mask(copies);
  output::Line({"Downgrade successful!"});
  end::End(0);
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
  RefuseUnreadableRef(PkgName);
  refuseEmptyVersion();
  // Both queries only read, and neither needs the other: the installed refs
  // are listed while the history is read, and the history's second asking
  // uses them too. With -v the list is read before the update all the same,
  // since a list beside the update could see it half done.
  InstalledRefsQuery installed = StartInstalledRefsQuery();
  if (Version.empty()) Version = GetPreviousVersion(PkgName, &installed);
  if (Version.empty())
    output::Fatal({"Error: the history of " + PkgName + " holds no earlier build to roll back to"});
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
  if (cli::Execute(rootCmd, args) != 0) end::End(1);
}

}  // namespace rollwise
