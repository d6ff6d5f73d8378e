// The get-versions command and the version history it reads.
#include "cmd/getVersions.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "cmd/flatpak.h"
#include "output/output.h"

namespace rollwise {
namespace {

// Finds "<label>(.*)" left to right: the label anywhere in a line, the
// capture running to the newline. Because a capture takes the rest of its
// line, each line yields at most one match.
class LabelScanner {
 public:
  LabelScanner(std::string_view text, std::string_view label) : text_(text), label_(label) {}

  std::optional<std::string_view> next() {
    const size_t found = text_.find(label_, at_);
    if (found == std::string_view::npos) return std::nullopt;
    const size_t start = found + label_.size();
    at_ = std::min(text_.find('\n', start), text_.size());
    return text_.substr(start, at_ - start);
  }

 private:
  std::string_view text_;
  std::string_view label_;
  size_t at_ = 0;
};

// A completion runs while the user waits at the prompt. Listing the local
// installations takes well under a second; the history query may go to the
// network, so it gets longer, but neither may hang the shell.
constexpr std::chrono::milliseconds kListTimeout{2000};
constexpr std::chrono::milliseconds kHistoryTimeout{5000};

void listVersions(const cli::Command&, const std::vector<std::string>& args) {
  const std::string& pkgName = args.front();
  RefuseOptionLikeIdentifier(pkgName);
  PrintVersions(GetVersions(pkgName));
}

}  // namespace

const cli::Command getVersionsCmd = {
    .name = "get-versions",
    .shortDescription = "Get the versions of a flatpak by package name as commit hashes.",
    .positionalCount = 1,
    .run = listVersions,
    .completeArgs = CompleteInstalledApps,
};

VersionMap ParseHistory(std::string_view history) {
  VersionMap versions;
  LabelScanner commits(history, "Commit: ");
  LabelScanner dates(history, "Date: ");
  while (std::optional<std::string_view> commit = commits.next()) {
    const std::optional<std::string_view> date = dates.next();
    if (!date) break;
    if (std::optional<dates::CommitDate> parsed = dates::ParseCommitDate(*date))
      versions.insert_or_assign(std::string(*commit), *parsed);
  }
  return versions;
}

VersionMap GetVersions(const std::string& pkgName) {
  const process::Result query = RunHistoryQuery(pkgName);
  if (!query.ok) output::Fatal({output::Error{query.error}});
  return ParseHistory(query.out.view());
}

std::vector<kv> sortByKeys(const VersionMap& versions) {
  std::vector<kv> list;
  list.reserve(versions.size());
  for (const auto& [commit, date] : versions) list.push_back({commit, date});
  std::sort(list.begin(), list.end(),
            [](const kv& a, const kv& b) { return dates::IsLater(a.Value, b.Value); });
  return list;
}

void PrintVersions(const VersionMap& versions) {
  for (const kv& entry : sortByKeys(versions))
    output::Line({"Date: " + dates::FormatDateTime(entry.Value), "Version: " + entry.Key});
}

std::string GetPreviousVersion(const std::string& pkgName) {
  const std::vector<kv> list = sortByKeys(GetVersions(pkgName));
  return list.size() < 2 ? std::string() : list[1].Key;
}

void RefuseOptionLikeIdentifier(const std::string& pkgName) {
  if (pkgName.empty() || pkgName.front() != '-') return;
  output::Fatal({"Error: \"" + pkgName +
                 "\" is not an application identifier: flatpak would take a word beginning "
                 "with \"-\" for an option"});
}

std::vector<cli::Candidate> CompleteInstalledApps(const std::vector<std::string>&, std::string_view) {
  const process::Result query = RunInstalledAppsQuery(kListTimeout);
  if (!query.ok) return {};
  std::vector<cli::Candidate> apps;
  std::string_view rest = query.out.view();
  while (!rest.empty()) {
    const size_t newline = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(std::min(newline + 1, rest.size()));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // An application in both installations comes twice; completion offers
    // each value once anyway.
    if (!line.empty()) apps.push_back({std::string(line), ""});
  }
  return apps;
}

std::vector<cli::Candidate> CompleteVersions(const std::vector<std::string>& positionals,
                                             std::string_view) {
  // The same identifiers that the downgrade itself would refuse are never
  // handed to flatpak here either.
  if (positionals.size() != 1 || positionals.front().empty() || positionals.front().front() == '-')
    return {};
  const process::Result query = RunHistoryQuery(positionals.front(), kHistoryTimeout);
  if (!query.ok) return {};
  std::vector<cli::Candidate> commits;
  for (const kv& entry : sortByKeys(ParseHistory(query.out.view())))
    commits.push_back({entry.Key, dates::FormatDateTime(entry.Value)});
  return commits;
}

}  // namespace rollwise
