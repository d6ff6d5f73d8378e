// SPDX-License-Identifier: MIT
// Reading flatpak's remote history into the version map, and its order.
#include "cmd/history.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "cmd/commit_index.h"
#include "cmd/lines.h"
#include "output/text.h"

namespace rollwise {
namespace {

constexpr std::string_view kCommitLabel = "Commit: ";
constexpr std::string_view kDateLabel = "Date: ";

// About what one entry of flatpak's history takes: its labels, a 64-digit
// commit, a subject and a date. Sizing the map's tables for that up front
// keeps them from being rebuilt again and again while a long history is read.
constexpr size_t kBytesPerEntry = 140;

// A line of the history: a commit line, a date line, or any other.
struct Line {
  enum class Kind { Other, Commit, Date };
  Kind kind = Kind::Other;
  std::string_view text;  // after the label
};

// What the line is, by the label it starts with after any padding spaces.
// Most lines are neither, and their first letter after the padding says so.
Line readLine(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && line[start] == ' ') ++start;
  const std::string_view rest = line.substr(start);
  if (rest.empty()) return {};
  if (rest.front() == 'C' && rest.starts_with(kCommitLabel))
    return {Line::Kind::Commit, rest.substr(kCommitLabel.size())};
  if (rest.front() == 'D' && rest.starts_with(kDateLabel)) return {Line::Kind::Date, rest.substr(kDateLabel.size())};
  return {};
}

bool newer(const kv& a, const kv& b) { return dates::IsLater(a.Value, b.Value); }

}  // namespace

VersionMap::VersionMap(std::string history) {
  auto text = std::make_shared<const std::string>(std::move(history));
  read(*text);
  text_ = std::move(text);
}

VersionMap::VersionMap(process::Captured history) {
  auto text = std::make_shared<const process::Captured>(std::move(history));
  read(text->view());
  text_ = std::move(text);
}

void VersionMap::read(std::string_view history) {
  CommitIndex index(history.size() / kBytesPerEntry);
  entries_.reserve(history.size() / kBytesPerEntry);

  std::optional<std::string_view> commit;  // of the entry being read
  uint32_t commitHash = 0;
  std::optional<std::string_view> date;  // its last date line so far
  const auto closeEntry = [&] {
    // A commit the header cut short with "…", whose bytes would otherwise
    // pass for a C1 control, is kept as the newest build; it is never listed.
    if (!commit || !date || output::HoldsControlByte(WithoutCutMark(*commit))) return;
    const std::optional<dates::CommitDate> parsed = dates::ParseCommitDate(*date);
    if (!parsed) return;
    if (const std::optional<size_t> known = index.placeOf(*commit, commitHash, entries_))
      entries_[*known].Value = *parsed;
    else
      entries_.push_back({*commit, *parsed});
  };

  ForEachLine(history, [&](std::string_view text) {
    const Line line = readLine(text);
    if (line.kind == Line::Kind::Commit) {
      closeEntry();
      commit = line.text;
      commitHash = index.hashOf(line.text);
      date.reset();
    } else if (line.kind == Line::Kind::Date && commit) {
      date = line.text;
    }
  });
  closeEntry();
}

void VersionMap::replaceCommit(size_t at, std::string whole) {
  wholeCommits_.push_back(std::make_shared<const std::string>(std::move(whole)));
  entries_.at(at).Key = *wholeCommits_.back();
}

std::string_view WithoutCutMark(std::string_view commit) {
  for (const std::string_view mark : {std::string_view("?"), std::string_view("\u2026")})
    if (commit.ends_with(mark)) return commit.substr(0, commit.size() - mark.size());
  return commit;
}

bool IsCutShort(std::string_view commit) { return WithoutCutMark(commit).size() != commit.size(); }

std::optional<std::string_view> WholeCommitIn(std::string_view answer, std::string_view shown) {
  const std::string_view whole = TrimmedAnswer(answer);
  const bool hex = whole.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  if (!hex || whole.size() <= shown.size() || !whole.starts_with(shown)) return std::nullopt;
  return whole;
}

SortedVersions sortByKeys(const VersionMap& versions) {
  const std::vector<kv>& entries = versions.entries();
  SortedVersions list;
  // flatpak lists its history newest first, so there is seldom anything to
  // sort, and then nothing is copied either.
  if (std::is_sorted(entries.begin(), entries.end(), newer)) {
    list.inOrder_ = entries;
  } else {
    list.sorted_ = entries;
    std::stable_sort(list.sorted_.begin(), list.sorted_.end(), newer);
  }
  return list;
}

}  // namespace rollwise
