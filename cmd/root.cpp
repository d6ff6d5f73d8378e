// SPDX-License-Identifier: MIT
// The root command: downgrade an application, and mask it on request.
#include "cmd/root.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include <unistd.h>

#include "cmd/complete.h"
#include "cmd/flatpak.h"
#include "cmd/getVersions.h"
#include "end/end.h"
#include "output/output.h"
#include "process/run.h"
#include "text/text.h"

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

// The identifier and the commit as the user typed them, as every line and
// report shows them: as they are, or escaped where they would not print as
// themselves.
std::string shownName() { return text::ShownText(PkgName); }
std::string shownVersion() { return text::ShownText(Version); }

// Where the ref the user named is installed, as flatpak's list tells it.
struct Copies {
  // None: the list could not be had. Never empty: a word the list answered
  // for and named nothing of is refused before the update.
  std::optional<std::vector<Installation>> listed;
  // The installed refs the word names, where the list could be had: what
  // the advice on masks is matched against.
  std::optional<std::vector<InstalledRef>> named;

  // The copies to act on: each installation that holds the ref, or, where
  // none is known, one in flatpak's own choice, the commands then naming no
  // installation.
  std::vector<std::optional<Installation>> each() const {
    if (!placed()) return {std::nullopt};
    return {listed->begin(), listed->end()};
  }
  bool placed() const { return listed && !listed->empty(); }
};

// The list answered, and names nothing the word names: flatpak's update
// would fail on it, and the advice after that failure would point at root.
std::optional<std::string> notInstalled(const std::string& word, const std::vector<InstalledRef>& installed) {
  const std::optional<RefName> name = ParseRefName(word);
  if (!name || !RefsNamed(*name, installed).empty()) return std::nullopt;
  return text::ShownText(word) + " is not installed; " + SuggestedCommand({"flatpak", "list"}, "") +
         " lists what is";
}

// A word that names several refs, or none, is refused here, before the
// announcement: a run with -v and a whole commit has asked nothing before.
Copies copiesOf(InstalledRefsQuery& installed, const std::string& word) {
  const std::optional<std::vector<InstalledRef>>& all = installed.refs();
  RefuseAmbiguousRef(word, all);
  const std::optional<RefName> name = ParseRefName(word);
  if (!all || !name) return {};
  if (const std::optional<std::string> refusal = notInstalled(word, *all)) output::Fatal({"Error: " + *refusal});
  std::vector<InstalledRef> named = RefsNamed(*name, *all);
  return {InstallationsOf(named), std::move(named)};
}

// Where the list could not be had before the update, it is asked once more,
// alone, after it: it is local, and the copies to check and mask are only
// known from it.
Copies copiesAfterTheUpdate(Copies copies) {
  if (copies.listed) return copies;
  std::optional<std::vector<InstalledRef>> named = InstalledRefsNamed(PkgName);
  if (!named) return copies;
  return {InstallationsOf(*named), std::move(named)};
}

// "the system installation and the per-user installation"
std::string describeAll(const std::vector<std::optional<Installation>>& copies) {
  std::vector<std::string> described(copies.size());
  std::transform(copies.begin(), copies.end(), described.begin(),
                 [](const std::optional<Installation>& copy) { return DescribeInstallation(*copy); });
  return ListedInWords(described);
}

// A mask in the wrong installation holds nothing back, so where flatpak
// could not tell which one holds the ref, none is guessed: the user is told
// how to set it instead.
[[noreturn]] void refuseToGuessTheMask() {
  output::Fatal({"Error: " + shownName() + " is now at commit " + shownVersion() + ", but it was not masked: flatpak could "
                 "not tell which installation holds it. To keep it from updates, mask it where it is installed: " +
                 MaskCommand(PkgName, Installation{Installation::Kind::User, ""}) + " for a per-user copy, " +
                 MaskCommand(PkgName, std::nullopt) + " for the system one."});
}

// A mask works on one installation, so a copy in each is masked. The line
// says it once, when all of them are.
void mask(const Copies& copies) {
  if (!copies.placed()) refuseToGuessTheMask();
  for (const std::optional<Installation>& copy : copies.each()) {
    const process::Result result = RunMask(PkgName, copy);
    if (!result.ok()) output::Fatal({"Error: ", output::Error{result.error}, kRootAdvice});
  }
  output::Line({"Marked ", shownName(), " as ignored for upgrade."});
}

// The commit of one copy; nothing when flatpak cannot tell. A single copy
// is asked of flatpak's own choice, and so is one it cannot place.
// An answer that failed, or said nothing, is asked once more alone.
std::optional<std::string> installedCommit(size_t copyCount, const std::optional<Installation>& copy) {
  for (int asked = 0; asked < 2; ++asked) {
    const process::Result query = RunInstalledCommitQuery(PkgName, copyCount == 1 ? std::nullopt : copy);
    if (!query.ok()) continue;
    const std::string_view commit = TrimmedAnswer(query.out.view());
    if (!commit.empty()) return std::string(commit);
  }
  return std::nullopt;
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
    parts.push_back("at commit " + text::ShownText(commit) + " in " + describeAll(at));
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
    output::Fatal({"Error: flatpak left ", shownName(), where, " at commit ", text::ShownText(stayed.front().commit),
                   " instead of ", shownVersion(),
                   ".\n" + maskAdvice(held, copies.named)});
  }
  const std::string what = moved.empty() ? "left " + shownName() + " " + describeStayed(stayed) + " instead of " + shownVersion()
                                         : "moved " + shownName() + " to commit " + shownVersion() + " in " + describeAll(moved) +
                                               ", but left it " + describeStayed(stayed);
  output::Fatal({"Error: flatpak " + what + "; nothing was masked.\n" + maskAdvice(held, copies.named)});
}

// No copy whose commit flatpak could not tell is reported as moved: the
// user is given the command that shows it.
[[noreturn]] void reportUntold(const std::vector<std::optional<Installation>>& untold) {
  std::vector<std::string> commands(untold.size());
  std::transform(untold.begin(), untold.end(), commands.begin(),
                 [](const std::optional<Installation>& copy) { return InstalledCommitCommand(PkgName, copy); });
  const std::string where = untold.front() ? " in " + describeAll(untold) : "";
  output::Fatal({"Error: flatpak could not tell which commit of " + shownName() + " is installed" + where +
                 ", so the rollback to " + shownVersion() + " is not confirmed; nothing was masked. " +
                 ListedInWords(commands) + (commands.size() == 1 ? " shows it." : " show them.")});
}

// flatpak leaves a masked ref alone even when given a commit, says "Nothing
// to do." and exits 0; with copies in two installations, it asks for each,
// and one may stay where it was; and an end-of-life app may be replaced by
// another. A downgrade that was not seen to happen must never be reported
// as done, so every copy is checked, and one flatpak cannot tell of ends
// the run too.
void ensureVersionInstalled(const Copies& copies) {
  const std::vector<std::optional<Installation>> each = copies.each();
  std::vector<std::optional<Installation>> moved, untold;
  std::vector<StayedCopy> stayed;
  for (const std::optional<Installation>& copy : each) {
    const std::optional<std::string> installed = installedCommit(each.size(), copy);
    if (!installed && copy && !stillHolds(*copy))
      output::Fatal({"Error: flatpak removed or replaced " + shownName() + " in " + DescribeInstallation(*copy) +
                     " during the update, so it is no longer installed there; nothing was masked."});
    if (!installed)
      untold.push_back(copy);
    else if (*installed == Version)
      moved.push_back(copy);
    else
      stayed.push_back({copy, *installed});
  }
  if (!stayed.empty()) reportStayed(copies, moved, stayed);
  if (!untold.empty()) reportUntold(untold);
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
  output::Fatal({"Error: flatpak moved " + shownName() + " to commit " + shownVersion() + " in " + describeAll(moved) +
                     " but not in " + describeAll(stayed) + "; nothing was masked.",
                 kRootAdvice});
}

// flatpak asks before it changes anything, and only where its standard
// input and output are terminals; elsewhere it answers "no" by itself, and
// the update fails for that alone.
std::string withoutATerminal() {
  const bool in = ::isatty(STDIN_FILENO) == 1, out = ::isatty(STDOUT_FILENO) == 1;
  if (in && out) return "";
  const std::string which = in    ? "standard output is not a terminal"
                            : out ? "standard input is not a terminal"
                                  : "standard input and output are not terminals";
  return which + ", and flatpak asks before it changes anything only on a terminal: elsewhere it answers no by "
                 "itself. Run rollwise in a terminal to be asked.";
}

// A Ctrl-C at flatpak's prompt or during its download leaves the cursor
// where flatpak was writing ("[Y/n]: ^C"), and flatpak exits then as it does
// for an "n": the report that follows starts on a line of its own.
void endALineCutShort(const process::Result& update) {
  if (update.interrupted && ::isatty(STDERR_FILENO) == 1) output::WriteAll(STDERR_FILENO, "\n");
}

// The installed refs are asked for once, before the update: the copies to
// update, check and mask, and the advice, all come from that one answer.
// Only where it could not be had, and whether a copy is still there at
// all, is asked again after it.
[[noreturn]] void downgrade(InstalledRefsQuery& installed) {
  const Copies before = copiesOf(installed, PkgName);
  output::Line({"Downgrading ", shownName(), "to ", shownVersion()});
  const std::string why = withoutATerminal();
  if (const process::Result update = RunUpdate(Version, PkgName); !update.ok()) {
    endALineCutShort(update);
    reportPartialUpdate(before);
    output::Fatal({"Error: " + why, kRootAdvice});
  }
  const Copies copies = copiesAfterTheUpdate(before);
  ensureVersionInstalled(copies);
  // The update had the user's terminal, so none of its output came here.
  output::Line({"Text was: "});
  if (IgnoreUpgrade) mask(copies);
  output::Line({"Downgrade successful!"});
  end::End(0);
}

// flatpak's commits are 64 hex digits, and it takes no fewer.
constexpr size_t kWholeCommit = 64;

bool isHex(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// "a, b and c", or the first few and how many more.
std::string someOf(const std::vector<std::string>& commits) {
  constexpr size_t kShown = 3;
  if (commits.size() <= kShown + 1) return ListedInWords(commits);
  std::vector<std::string> shown(commits.begin(), commits.begin() + kShown);
  shown.push_back(std::to_string(commits.size() - kShown) + " more");
  return ListedInWords(shown);
}

// A commit cut short, as people type one, is looked up in the history: the
// one build it starts is taken whole. A whole commit is taken as it is, and
// so is a word that is no hex at all, which no history can hold the start
// of; flatpak's own error then says what is wrong with it. Commits are
// written in lower case, whatever case they were typed in.
std::string commitNamed(const std::string& given, InstalledRefsQuery& installed, const ListedCheck& check) {
  if (!isHex(given)) return given;
  std::string prefix(given.size(), '\0');
  std::transform(given.begin(), given.end(), prefix.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  if (prefix.size() >= kWholeCommit) return prefix;
  std::vector<std::string> matching;
  {
    const VersionMap versions = GetVersions(PkgName, &installed, check);
    for (const kv& entry : sortByKeys(versions))
      if (entry.Key.starts_with(prefix) && MayBeACommit(entry.Key)) matching.emplace_back(entry.Key);
  }
  if (matching.size() == 1) return matching.front();
  const std::string listing = SuggestedCommand({"rollwise", "get-versions", PkgName}, "\"rollwise get-versions\"");
  if (matching.empty())
    output::Fatal({"Error: no build in the history of " + shownName() + " has a commit that starts with " + prefix +
                   "; " + listing + " lists them"});
  output::Fatal({"Error: " + prefix + " starts the commits of " + std::to_string(matching.size()) + " builds of " +
                 shownName() + " (" + someOf(matching) + "): give more of it; " + listing + " lists them"});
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
  // What is not installed is refused as soon as the list says so: the
  // history need not be read to the end for a rollback that cannot be.
  const ListedCheck check = [](const std::vector<InstalledRef>& refs) { return notInstalled(PkgName, refs); };
  if (Version.empty())
    Version = GetPreviousVersion(PkgName, &installed, check);
  else
    Version = commitNamed(Version, installed, check);
  if (Version.empty())
    output::Fatal({"Error: the history of " + shownName() + " holds no earlier build to roll back to"});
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
