// SPDX-License-Identifier: MIT
// The get-versions command and the history query behind both commands.
#include "cmd/getVersions.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>

#include "cmd/flatpak.h"
#include "output/output.h"
#include "output/text.h"

namespace rollwise {
namespace {

// Ends the process once `left` has passed, offering nothing: what the
// scripts take for no candidates is an answer without its closing line,
// and one cut short in the middle lacks it too. Armed only once the query
// is over, when no child is left to outlive the process.
void offerNothingAfter(std::chrono::microseconds left) {
  struct sigaction quit {};
  quit.sa_handler = [](int) { ::_exit(0); };
  sigemptyset(&quit.sa_mask);
  ::sigaction(SIGALRM, &quit, nullptr);
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(left.count() / 1'000'000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(left.count() % 1'000'000);
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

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
  const std::string_view shown = WithoutCutMark(cut->Key);
  const process::Result answer = RunNewestCommitQuery(asked);
  if (!answer.ok()) return;
  const std::optional<std::string_view> whole = WholeCommitIn(answer.out.view(), shown);
  if (!whole) return;
  versions.replaceCommit(static_cast<size_t>(cut - entries.begin()), std::string(*whole));
}

void listVersions(const cli::Command&, const std::vector<std::string>& args) {
  const std::string& pkgName = args.front();
  RefuseOptionLikeIdentifier(pkgName);
  RefuseUnreadableRef(pkgName);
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
  // Whatever the history said, a word that names several installed refs is
  // refused before any of it is used: flatpak fails on such a word, or
  // reads the history of one the user may not have meant.
  RefuseAmbiguousRef(pkgName, InstalledRefs());
  if (query.result.outcome == process::Outcome::OutOfMemory) reportNoMemoryFor(pkgName);
  if (!query.result.ok()) output::Fatal({output::Error{query.result.error}});
  VersionMap versions(std::move(query.result.out));
  askForCutCommit(versions, query);
  return versions;
}

void PrintVersions(std::span<const kv> list) {
  output::LineBatch lines;
  dates::DateTimeBuffer date;
  for (const kv& version : list)
    if (!IsCutShort(version.Key)) lines.add({"Date:", dates::FormatDateTime(version.Value, date), "Version:", version.Key});
}

std::string GetPreviousVersion(const std::string& pkgName) {
  try {
    const VersionMap versions = GetVersions(pkgName);
    const SortedVersions list = sortByKeys(versions);
    return list.size() < 2 || IsCutShort(list[1].Key) ? std::string() : std::string(list[1].Key);
  } catch (const std::bad_alloc&) {
    reportNoMemoryFor(pkgName);
  } catch (const std::length_error&) {
    reportNoMemoryFor(pkgName);
  }
}

void RefuseUnreadableRef(const std::string& word) {
  if (const std::optional<std::string> refusal = RefNameRefusal(word)) output::Fatal({"Error: " + *refusal});
}

void RefuseAmbiguousRef(const std::string& word, const std::optional<std::vector<InstalledRef>>& installed) {
  if (!installed) return;
  if (const std::optional<std::string> refusal = AmbiguityOf(word, *installed)) output::Fatal({"Error: " + *refusal});
}

std::vector<cli::Candidate> CompleteInstalledApps(const std::vector<std::string>&, std::string_view partial) {
  const std::optional<std::vector<InstalledRef>> installed = InstalledRefs(Limits.completionList);
  if (!installed) return {};
  // Words that name one ref each, and every branch once the word asks for
  // one with "//".
  const bool withBranch = partial.find("//") != std::string_view::npos;
  std::vector<cli::Candidate> refs;
  for (std::string& word : WordsNaming(*installed, withBranch))
    if (!output::HoldsControlByte(word)) refs.push_back({std::move(word), ""});
  return refs;
}

std::vector<cli::Candidate> CompleteVersions(const std::vector<std::string>& positionals,
                                             std::string_view) {
  // The same identifiers that the downgrade itself would refuse are never
  // handed to flatpak here either.
  if (positionals.size() != 1 || TakenForAnOption(positionals.front()) || RefNameRefusal(positionals.front()))
    return {};
  const auto deadline = std::chrono::steady_clock::now() + Limits.completionHistory;
  HistoryQuery query = RunHistoryQuery(positionals.front(), Limits.completionHistory);
  if (!query.result.ok()) return {};
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return {};
  offerNothingAfter(left);
  const VersionMap versions(std::move(query.result.out));
  std::vector<cli::Candidate> commits;
  // A commit the header cut short is left out rather than asked for whole:
  // the shell is waiting.
  for (const kv& entry : sortByKeys(versions))
    if (!IsCutShort(entry.Key)) commits.push_back({std::string(entry.Key), dates::FormatDateTime(entry.Value)});
  return commits;
}

}  // namespace rollwise
