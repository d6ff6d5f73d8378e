// SPDX-License-Identifier: MIT
// Completion of both commands' words.
#include "cmd/complete.h"

#include <chrono>

#include "cmd/flatpak.h"
#include "cmd/history.h"
#include "cmd/history_query.h"
#include "cmd/ref.h"
#include "dates/commit_date.h"
#include "end/end.h"
#include "text/text.h"

namespace rollwise {
namespace {

// A completion request has its query's time limit in all, reading and
// answering included: once the query is done, the rest of the request is
// given what is left of it, and past that the process ends offering
// nothing (what the scripts take for no candidates is an answer without its
// closing line, and one cut short in the middle lacks it too). False when
// nothing is left.
bool endsBy(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  end::EndAfter(left, 0);
  return true;
}

}  // namespace

std::vector<cli::Candidate> CompleteInstalledApps(const std::vector<std::string>&, std::string_view partial) {
  const auto deadline = std::chrono::steady_clock::now() + Limits.completionList;
  const std::optional<std::vector<InstalledRef>> installed = InstalledRefs(Limits.completionList);
  if (!installed || !endsBy(deadline)) return {};
  // Words that name one ref each, and every branch once the word asks for
  // one with "//".
  const bool withBranch = partial.find("//") != std::string_view::npos;
  std::vector<cli::Candidate> refs;
  for (std::string& word : WordsNaming(*installed, withBranch))
    if (!text::HoldsControlByte(word)) refs.push_back({std::move(word), ""});
  return refs;
}

std::vector<cli::Candidate> CompleteVersions(const std::vector<std::string>& positionals,
                                             std::string_view) {
  // The same identifiers that the downgrade itself would refuse are never
  // handed to flatpak here either.
  if (positionals.size() != 1 || TakenForAnOption(positionals.front()) || RefNameRefusal(positionals.front()))
    return {};
  const auto deadline = std::chrono::steady_clock::now() + Limits.completionHistory;
  HistoryReader reader;
  if (!RunHistoryQuery(positionals.front(), reader, {.timeout = Limits.completionHistory}).result.ok() ||
      !endsBy(deadline))
    return {};
  const VersionMap versions = reader.finish();
  std::vector<cli::Candidate> commits;
  // A commit the header cut short is left out rather than asked for whole:
  // the shell is waiting.
  for (const kv& entry : sortByKeys(versions))
    if (MayBeListed(entry) && MayBeACommit(entry.Key)) commits.push_back({std::string(entry.Key), dates::FormatDateTime(entry.Value)});
  return commits;
}

}  // namespace rollwise
