// SPDX-License-Identifier: MIT
// Reading flatpak's remote history into the version map, and its order.
#include "cmd/history.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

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

// flatpak prints commits in hex. A control byte can only come from a crafted
// history, and must never reach the terminal in a listing. The bytes are
// looked at eight at a time: for each lane of a 64-bit word, subtracting
// 0x20 borrows into the lane's top bit only below 0x20, and a lane equal
// to 0x7f turns to zero under the xor, which the same subtraction of 1
// finds.
bool holdsControlByte(std::string_view commit) {
  constexpr uint64_t kLanes = 0x0101010101010101;
  constexpr uint64_t kTops = 0x8080808080808080;
  size_t at = 0;
  for (; at + 8 <= commit.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, commit.data() + at, 8);
    const uint64_t belowSpace = (word - 0x20 * kLanes) & ~word & kTops;
    const uint64_t del = word ^ (0x7f * kLanes);
    if ((belowSpace | ((del - kLanes) & ~del & kTops)) != 0) return true;
  }
  return std::any_of(commit.begin() + static_cast<std::ptrdiff_t>(at), commit.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// Calls `take` with each line of the text, without its newline.
template <typename Take>
void forEachLine(std::string_view text, Take take) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const void* newline = std::memchr(at, '\n', static_cast<size_t>(end - at));
    const char* lineEnd = newline != nullptr ? static_cast<const char*>(newline) : end;
    take(std::string_view(at, static_cast<size_t>(lineEnd - at)));
    at = lineEnd + 1;
  }
}

// Where each commit already read stands among the entries. A table of
// small slots, at most half full, probed in a line from the commit's hash:
// a long history's index then stays within a few cache lines a commit,
// where a node-based map scatters a node and a bucket per commit over the
// heap and costs more than reading the whole history.
class CommitIndex {
 public:
  explicit CommitIndex(size_t expected) : slots_(std::bit_ceil(std::max<size_t>(64, 2 * expected))) {}

  // The commit's hash. A long history's table is larger than the cache, so
  // its slot is asked for now, when the commit line is read, and is there
  // by the time the entry's date has been read and the slot is needed.
  uint32_t hashOf(std::string_view commit) const {
    const auto hash = static_cast<uint32_t>(std::hash<std::string_view>{}(commit));
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    return hash;
  }

  // The place of the commit (whose hash is given) among `entries`, or
  // nothing when it is new, in which case it is recorded at the place
  // `entries.size()`.
  std::optional<size_t> placeOf(std::string_view commit, uint32_t hash, const std::vector<kv>& entries) {
    if (entries.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("history too long");
    if (2 * (entries.size() + 1) > slots_.size()) grow(entries);
    Slot& slot = slots_[slotFor(commit, hash, entries)];
    if (slot.place != 0) return slot.place - 1;
    slot = {static_cast<uint32_t>(entries.size() + 1), hash};
    return std::nullopt;
  }

 private:
  struct Slot {
    uint32_t place = 0;  // among the entries, plus one; 0 for an empty slot
    uint32_t hash = 0;   // its commit's, so that most other commits are passed over unread
  };

  // The slot that holds the commit, or the empty one where it goes.
  size_t slotFor(std::string_view commit, uint32_t hash, const std::vector<kv>& entries) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.place == 0 || (slot.hash == hash && entries[slot.place - 1].Key == commit)) return at;
    }
  }

  void grow(const std::vector<kv>& entries) {
    std::vector<Slot> old(2 * slots_.size());
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.place != 0) slots_[slotFor(entries[slot.place - 1].Key, slot.hash, entries)] = slot;
  }

  std::vector<Slot> slots_;  // a power of two of them
};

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
    if (!commit || !date || holdsControlByte(*commit)) return;
    const std::optional<dates::CommitDate> parsed = dates::ParseCommitDate(*date);
    if (!parsed) return;
    if (const std::optional<size_t> known = index.placeOf(*commit, commitHash, entries_))
      entries_[*known].Value = *parsed;
    else
      entries_.push_back({*commit, *parsed});
  };

  forEachLine(history, [&](std::string_view text) {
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

bool IsCutShort(std::string_view commit) { return commit.ends_with('?') || commit.ends_with("\u2026"); }

std::vector<kv> sortByKeys(const VersionMap& versions) {
  std::vector<kv> list = versions.entries();
  // flatpak lists its history newest first, so there is seldom anything to sort.
  if (!std::is_sorted(list.begin(), list.end(), newer)) std::stable_sort(list.begin(), list.end(), newer);
  return list;
}

}  // namespace rollwise
