// SPDX-License-Identifier: MIT
// The get-versions command and the history query behind both commands.
#include "cmd/getVersions.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>

#include "cmd/flatpak.h"
#include "output/output.h"

namespace rollwise {
namespace {

// A completion runs while the user waits at the prompt. Listing the local
// installations takes well under a second; the history query may go to the
// network, so it gets longer, but neither may hang the shell.
constexpr std::chrono::milliseconds kListTimeout{2000};
constexpr std::chrono::milliseconds kHistoryTimeout{5000};

// A history too large for the memory at hand ends the run with a report,
// never with an abort. No other failure is taken for that one: it goes on to
// main's last-resort report, under its own text.
[[noreturn]] void reportNoMemoryFor(const std::string& pkgName) {
  output::Fatal({"not enough memory to read the history of " + pkgName});
}

// Where the history's header cut the newest commit short, flatpak is asked
// for it whole, once. When it cannot say, the cut entry stays: it is never
// listed or installed, but it still stands for the newest build, so that the
// previous one is still the second.
void askForCutCommit(VersionMap& versions, const HistoryQuery& asked) {
  const std::vector<kv>& entries = versions.entries();
  const auto cut = std::find_if(entries.begin(), entries.end(), [](const kv& entry) { return IsCutShort(entry.Key); });
  if (cut == entries.end()) return;
  const std::string_view shown = cut->Key.substr(0, cut->Key.ends_with('?') ? cut->Key.size() - 1 : cut->Key.size() - 3);
  const process::Result answer = RunNewestCommitQuery(asked);
  if (!answer.ok()) return;
  const std::string_view whole = TrimmedAnswer(answer.out.view());
  if (!whole.starts_with(shown) || whole.size() == shown.size() || IsCutShort(whole) ||
      whole.find_first_of("\n\r\t ") != std::string_view::npos)
    return;
  versions.replaceCommit(static_cast<size_t>(cut - entries.begin()), std::string(whole));
}

void listVersions(const cli::Command&, const std::vector<std::string>& args) {
  const std::string& pkgName = args.front();
  RefuseOptionLikeIdentifier(pkgName);
  try {
    PrintVersions(sortByKeys(GetVersions(pkgName)));
  } catch (const std::bad_alloc&) {
    reportNoMemoryFor(pkgName);
  } catch (const std::length_error&) {
    reportNoMemoryFor(pkgName);
  }
}

}  // namespace

const cli::Command getVersionsCmd = {
    .name = "get-versions",
    .shortDescription = "Get the versions of a flatpak by package name as commit hashes.",
    .positionalCount = 1,
    .run = listVersions,
    .completeArgs = CompleteInstalledApps,
};

VersionMap GetVersions(const std::string& pkgName) {
  HistoryQuery query = RunHistoryQuery(pkgName);
  if (query.result.outcome == process::Outcome::OutOfMemory) reportNoMemoryFor(pkgName);
  if (!query.result.ok()) output::Fatal({output::Error{query.result.error}});
  VersionMap versions(std::move(query.result.out));
  askForCutCommit(versions, query);
  return versions;
}

void PrintVersions(const std::vector<kv>& list) {
  output::LineBatch lines;
  dates::DateTimeBuffer date;
  for (const kv& version : list)
    if (!IsCutShort(version.Key)) lines.add({"Date:", dates::FormatDateTime(version.Value, date), "Version:", version.Key});
}

std::string GetPreviousVersion(const std::string& pkgName) {
  try {
    const VersionMap versions = GetVersions(pkgName);
    const std::vector<kv> list = sortByKeys(versions);
    return list.size() < 2 || IsCutShort(list[1].Key) ? std::string() : std::string(list[1].Key);
  } catch (const std::bad_alloc&) {
    reportNoMemoryFor(pkgName);
  } catch (const std::length_error&) {
    reportNoMemoryFor(pkgName);
  }
}

std::vector<cli::Candidate> CompleteInstalledApps(const std::vector<std::string>&, std::string_view partial) {
  const process::Result query = RunInstalledRefsQuery(kListTimeout);
  if (!query.ok()) return {};
  // Plain identifiers, until the word asks for a branch with "//".
  const bool withBranch = partial.find("//") != std::string_view::npos;
  std::vector<cli::Candidate> refs;
  std::string_view rest = query.out.view();
  while (!rest.empty()) {
    const size_t newline = std::min(rest.find('\n'), rest.size());
    const std::string_view ref = TrimmedAnswer(rest.substr(0, newline));
    rest.remove_prefix(std::min(newline + 1, rest.size()));
    const size_t slash = ref.find('/');
    const size_t branch = ref.rfind('/');
    if (ref.empty() || slash == 0) continue;
    std::string value(ref.substr(0, slash));
    if (withBranch && slash != branch) value += "//" + std::string(ref.substr(branch + 1));
    // A ref in two installations, or in two branches, comes twice;
    // completion offers each value once anyway.
    refs.push_back({std::move(value), ""});
  }
  return refs;
}

std::vector<cli::Candidate> CompleteVersions(const std::vector<std::string>& positionals,
                                             std::string_view) {
  // The same identifiers that the downgrade itself would refuse are never
  // handed to flatpak here either.
  if (positionals.size() != 1 || positionals.front().empty() || TakenForAnOption(positionals.front()))
    return {};
  HistoryQuery query = RunHistoryQuery(positionals.front(), kHistoryTimeout);
  if (!query.result.ok()) return {};
  const VersionMap versions(std::move(query.result.out));
  std::vector<cli::Candidate> commits;
  // A commit the header cut short is left out rather than asked for whole:
  // the shell is waiting.
  for (const kv& entry : sortByKeys(versions))
    if (!IsCutShort(entry.Key)) commits.push_back({std::string(entry.Key), dates::FormatDateTime(entry.Value)});
  return commits;
}

}  // namespace rollwise
