// SPDX-License-Identifier: MIT
// The get-versions command and the history query behind both commands.
#include "cmd/getVersions.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <exception>

#include "cmd/control_bytes.h"
#include "cmd/flatpak.h"
#include "output/output.h"

namespace rollwise {
namespace {

// A completion runs while the user waits at the prompt. Listing the local
// installations takes well under a second; the history query may go to the
// network, so it gets longer, but neither may hang the shell. The history's
// limit is the whole request's: the query, then reading and ordering what
// it gave and writing the answer.
constexpr std::chrono::milliseconds kListTimeout{2000};
constexpr std::chrono::milliseconds kHistoryTimeout{5000};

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
// never with an abort.
[[noreturn]] void reportNoMemoryFor(const std::string& pkgName) {
  output::Fatal({"not enough memory to read the history of " + pkgName});
}

void listVersions(const cli::Command&, const std::vector<std::string>& args) {
  const std::string& pkgName = args.front();
  RefuseOptionLikeIdentifier(pkgName);
  try {
    PrintVersions(sortByKeys(GetVersions(pkgName)));
  } catch (const std::exception&) {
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
  process::Result query = RunHistoryQuery(pkgName);
  if (query.outOfMemory) reportNoMemoryFor(pkgName);
  if (!query.ok) output::Fatal({output::Error{query.error}});
  return VersionMap(std::move(query.out));
}

void PrintVersions(std::span<const kv> list) {
  output::LineBatch lines;
  dates::DateTimeBuffer date;
  for (const kv& version : list)
    lines.add({"Date:", dates::FormatDateTime(version.Value, date), "Version:", version.Key});
}

std::string GetPreviousVersion(const std::string& pkgName) {
  try {
    const VersionMap versions = GetVersions(pkgName);
    const SortedVersions list = sortByKeys(versions);
    return list.size() < 2 ? std::string() : std::string(list[1].Key);
  } catch (const std::exception&) {
    reportNoMemoryFor(pkgName);
  }
}

std::vector<cli::Candidate> CompleteInstalledApps(const std::vector<std::string>&, std::string_view) {
  const process::Result query = RunInstalledAppsQuery(kListTimeout);
  if (!query.ok) return {};
  std::vector<cli::Candidate> apps;
  std::string_view rest = query.out.view();
  while (!rest.empty()) {
    const size_t newline = std::min(rest.find('\n'), rest.size());
    const std::string_view line = TrimmedAnswer(rest.substr(0, newline));
    rest.remove_prefix(std::min(newline + 1, rest.size()));
    // An application in both installations comes twice; completion offers
    // each value once anyway.
    if (!line.empty() && !HoldsControlByte(line)) apps.push_back({std::string(line), ""});
  }
  return apps;
}

std::vector<cli::Candidate> CompleteVersions(const std::vector<std::string>& positionals,
                                             std::string_view) {
  // The same identifiers that the downgrade itself would refuse are never
  // handed to flatpak here either.
  if (positionals.size() != 1 || positionals.front().empty() || TakenForAnOption(positionals.front()))
    return {};
  const auto deadline = std::chrono::steady_clock::now() + kHistoryTimeout;
  process::Result query = RunHistoryQuery(positionals.front(), kHistoryTimeout);
  if (!query.ok) return {};
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return {};
  offerNothingAfter(left);
  const VersionMap versions(std::move(query.out));
  std::vector<cli::Candidate> commits;
  for (const kv& entry : sortByKeys(versions))
    commits.push_back({std::string(entry.Key), dates::FormatDateTime(entry.Value)});
  return commits;
}

}  // namespace rollwise
