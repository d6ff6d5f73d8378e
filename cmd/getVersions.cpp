// The get-versions command and the version history it reads.
#include "cmd/getVersions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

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
    const size_t found = findLabel();
    if (found == std::string_view::npos) return std::nullopt;
    const size_t start = found + label_.size();
    at_ = std::min(text_.find('\n', start), text_.size());
    return text_.substr(start, at_ - start);
  }

 private:
  // string_view::find steps through the text a byte at a time. memchr jumps
  // from one occurrence of the label's first letter to the next, and those
  // are few in a history (its commit ids are lower-case hex).
  size_t findLabel() const {
    for (size_t from = at_; text_.size() - from >= label_.size();) {
      const void* candidate = std::memchr(text_.data() + from, label_.front(),
                                          text_.size() - from - label_.size() + 1);
      if (candidate == nullptr) break;
      const size_t found = static_cast<size_t>(static_cast<const char*>(candidate) - text_.data());
      if (text_.substr(found, label_.size()) == label_) return found;
      from = found + 1;
    }
    return std::string_view::npos;
  }

  std::string_view text_;
  std::string_view label_;
  size_t at_ = 0;
};

// A completion runs while the user waits at the prompt. Listing the local
// installations takes well under a second; the history query may go to the
// network, so it gets longer, but neither may hang the shell.
constexpr std::chrono::milliseconds kListTimeout{2000};
constexpr std::chrono::milliseconds kHistoryTimeout{5000};

// Pairs the history's "Commit: " and "Date: " captures by position and
// hands each pair whose date is a commit date to `take`, in order.
template <typename Take>
void pairCaptures(std::string_view history, Take take) {
  LabelScanner commits(history, "Commit: ");
  LabelScanner dates(history, "Date: ");
  while (std::optional<std::string_view> commit = commits.next()) {
    const std::optional<std::string_view> date = dates.next();
    if (!date) break;
    if (std::optional<dates::CommitDate> parsed = dates::ParseCommitDate(*date)) take(*commit, *parsed);
  }
}

// The pairs of a history, each commit once with the date of its last good
// pair, in the order the history first names them: what ParseHistory's map
// holds, in one array with an open-addressing index over it, rather than a
// node and a string per commit scattered over the heap.
class PairList {
 public:
  // Sized for a history of about `expected` commits; grows past that.
  explicit PairList(size_t expected) {
    list_.reserve(expected);
    slots_.resize(std::bit_ceil(std::max<size_t>(1024, 2 * expected)));
  }

  static uint32_t hashOf(std::string_view commit) {
    return static_cast<uint32_t>(std::hash<std::string_view>{}(commit));
  }

  // Asks for the commit's slot to be brought into the cache, ahead of assign.
  void prefetch(uint32_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }

  void assign(std::string_view commit, uint32_t hash, const dates::CommitDate& date) {
    if (2 * (list_.size() + 1) > slots_.size()) grow();
    Slot& slot = slots_[slotOf(commit, hash)];
    if (slot.position != 0) {
      list_[slot.position - 1].date = date;
      return;
    }
    if (list_.size() == std::numeric_limits<uint32_t>::max()) throw std::length_error("history too long");
    list_.push_back({commit, date});
    slot = {static_cast<uint32_t>(list_.size()), hash};
  }

  std::vector<HistoryEntry>& list() { return list_; }

 private:
  // Eight bytes, so that the index of a long history stays in the cache.
  struct Slot {
    uint32_t position = 0;  // in list_, plus one; 0 for an empty slot
    uint32_t hash = 0;      // its commit's, to pass over most other commits unread
  };

  // The slot holding the commit, or the empty one where it would go.
  size_t slotOf(std::string_view commit, uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.position == 0 || (slot.hash == hash && list_[slot.position - 1].commit == commit)) return at;
    }
  }

  // Keeps the index at most half full, so that a search ends within a few slots.
  void grow() {
    std::vector<Slot> old(2 * slots_.size());
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.position != 0) slots_[slotOf(list_[slot.position - 1].commit, slot.hash)] = slot;
  }

  std::vector<HistoryEntry> list_;
  std::vector<Slot> slots_;  // a power of two of them
};

// Reads the history's pairs into a PairList.
PairList pairList(std::string_view history) {
  // A commit takes some 140 bytes of flatpak's history: its id, subject,
  // date and labels. A smaller index than needed grows; a larger one only
  // spreads the commits over more of the cache.
  PairList pairs(history.size() / 140);
  // A long history's index is larger than the cache, so each commit's slot
  // is asked for a few commits before it is needed, and the wait for memory
  // overlaps the scanning of the commits in between.
  struct Pending {
    std::string_view commit;
    uint32_t hash;
    dates::CommitDate date;
  };
  constexpr size_t kAhead = 8;
  std::array<Pending, kAhead> ahead;
  size_t count = 0;
  pairCaptures(history, [&](std::string_view commit, const dates::CommitDate& date) {
    Pending& next = ahead[count++ % kAhead];
    if (count > kAhead) pairs.assign(next.commit, next.hash, next.date);
    next = {commit, PairList::hashOf(commit), date};
    pairs.prefetch(next.hash);
  });
  for (size_t i = count > kAhead ? count - kAhead : 0; i < count; ++i) {
    const Pending& last = ahead[i % kAhead];
    pairs.assign(last.commit, last.hash, last.date);
  }
  return pairs;
}

// The list's order, newest first.
struct Newer {
  bool operator()(const HistoryEntry& a, const HistoryEntry& b) const { return dates::IsLater(a.date, b.date); }
};

// A map entry in the list's order: its date beside its key, so that sorting
// moves neither strings nor goes back to the map's scattered nodes.
struct Ordered {
  dates::CommitDate date;
  const std::string* commit;
};

// The map's entries newest first. What std::sort moves where depends on
// nothing but the outcomes of its comparisons, so entries of one instant end
// up in just the order that sorting the map's own entries leaves them in.
std::vector<Ordered> sortedEntries(const VersionMap& versions) {
  std::vector<Ordered> list;
  list.reserve(versions.size());
  for (const auto& [commit, date] : versions) list.push_back({date, &commit});
  std::sort(list.begin(), list.end(),
            [](const Ordered& a, const Ordered& b) { return dates::IsLater(a.date, b.date); });
  return list;
}

process::Result queryHistory(const std::string& pkgName) {
  process::Result query = RunHistoryQuery(pkgName);
  if (!query.ok) output::Fatal({output::Error{query.error}});
  return query;
}

void listVersions(const cli::Command&, const std::vector<std::string>& args) {
  const std::string& pkgName = args.front();
  RefuseOptionLikeIdentifier(pkgName);
  const process::Result query = queryHistory(pkgName);
  PrintVersions(NewestFirst(query.out.view()));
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
  // About 140 bytes of history a commit: room for them all, so that the map
  // is not rebuilt again and again as it grows.
  versions.reserve(history.size() / 140);
  pairCaptures(history, [&versions](std::string_view commit, const dates::CommitDate& date) {
    versions.insert_or_assign(std::string(commit), date);
  });
  return versions;
}

VersionMap GetVersions(const std::string& pkgName) {
  return ParseHistory(queryHistory(pkgName).out.view());
}

std::vector<kv> sortByKeys(const VersionMap& versions) {
  std::vector<kv> list;
  list.reserve(versions.size());
  for (const Ordered& entry : sortedEntries(versions)) list.push_back({*entry.commit, entry.date});
  return list;
}

std::vector<HistoryEntry> NewestFirst(std::string_view history) {
  PairList pairs = pairList(history);
  std::vector<HistoryEntry> list = std::move(pairs.list());
  // flatpak lists its history newest first, so there is seldom anything to sort.
  if (!std::is_sorted(list.begin(), list.end(), Newer{})) std::sort(list.begin(), list.end(), Newer{});
  return list;
}

void PrintVersions(const std::vector<HistoryEntry>& list) {
  output::LineBatch lines;
  dates::DateTimeBuffer date;
  for (const HistoryEntry& version : list)
    lines.add({"Date:", dates::FormatDateTime(version.date, date), "Version:", version.commit});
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
    const std::string_view line = TrimmedAnswer(rest.substr(0, newline));
    rest.remove_prefix(std::min(newline + 1, rest.size()));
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
