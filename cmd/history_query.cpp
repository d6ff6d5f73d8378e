// SPDX-License-Identifier: MIT
// The history query that both commands share.
#include "cmd/history_query.h"

#include <string_view>
#include <utility>

#include "cmd/history_progress.h"

namespace rollwise {
namespace {

// Where the history's header cut the newest commit short, flatpak is asked
// for it whole, once. When it cannot say, the cut entry stays: it is never
// listed or installed, but it still stands for the newest build, so that the
// previous one is still the second.
void askForCutCommit(VersionMap& versions, const HistoryQuery& query) {
  const CommitEntries& entries = versions.entries();
  const auto isCut = [&](size_t at) {
    const CommitKey key = entries.key(at);
    return IsCutShort(key);
  };
  size_t cut = 0;
  while (cut < entries.size() && !isCut(cut)) ++cut;
  if (cut == entries.size()) return;
  const CommitKey commit = entries.key(cut);
  const std::string_view shown = WithoutCutMark(commit);
  const process::Result answer = query.askNewestCommit();
  if (!answer.ok()) return;
  const std::optional<std::string_view> whole = WholeCommitIn(answer.out.view(), shown);
  if (!whole) return;
  versions.replaceCommit(cut, *whole);
}

// A refusal met while the history query runs: thrown out of it, so that the
// runner ends flatpak with all it started before the report.
struct Refused {
  std::string reason;
};

}  // namespace

VersionMap QueryHistory(const std::string& pkgName, InstalledRefsQuery& installed, const ListedCheck& check) {
  // A word that names several installed refs is refused before any of the
  // history is used: flatpak fails on such a word, or reads the history of
  // one the user may not have meant. The query only reads, so it is ended
  // as soon as the list shows that.
  const auto refusalOf = [&](const std::optional<std::vector<InstalledRef>>& refs) -> std::optional<std::string> {
    if (!refs) return std::nullopt;
    if (std::optional<std::string> ambiguity = AmbiguityOf(pkgName, *refs)) return ambiguity;
    return check ? check(*refs) : std::nullopt;
  };
  std::string refusal;
  HistoryReader reader;
  const std::optional<HistoryQuery> query = [&]() -> std::optional<HistoryQuery> {
    HistoryProgress progress(pkgName, reader);
    HistoryWait wait = progress.wait();
    wait.installed = &installed;
    wait.onListed = [&](const std::optional<std::vector<InstalledRef>>& refs) {
      if (std::optional<std::string> reason = refusalOf(refs)) throw Refused{std::move(*reason)};
    };
    try {
      HistoryQuery asked = RunHistoryQuery(pkgName, reader, wait);
      progress.awaitInstalledRefs(installed, asked.result.ok());
      return asked;
    } catch (Refused& refused) {
      refusal = std::move(refused.reason);
      return std::nullopt;
    }
  }();
  if (!query) output::Fatal({"Error: " + refusal});
  if (const std::optional<std::string> late = refusalOf(installed.refs())) output::Fatal({"Error: " + *late});
  if (query->result.outcome == process::Outcome::OutOfMemory) throw std::bad_alloc();
  if (!query->result.ok()) output::Fatal({output::Error{query->result.error}});
  VersionMap versions = reader.finish();
  askForCutCommit(versions, *query);
  return versions;
}

}  // namespace rollwise
