// Reading flatpak's remote history into the version map, and its order.
#include "cmd/history.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <memory_resource>
#include <unordered_map>

namespace rollwise {
namespace {

constexpr std::string_view kCommitLabel = "Commit: ";
constexpr std::string_view kDateLabel = "Date: ";

// About what one entry of flatpak's history takes: its labels, a 64-digit
// commit, a subject and a date. Sizing the map's tables for that up front
// keeps them from being rebuilt again and again while a long history is read.
constexpr size_t kBytesPerEntry = 140;

// The rest of the line after `label`, when the line starts with the label
// after any padding spaces.
std::optional<std::string_view> afterLabel(std::string_view line, std::string_view label) {
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos || !line.substr(start).starts_with(label)) return std::nullopt;
  return line.substr(start + label.size());
}

// flatpak prints commits in hex. A control byte can only come from a crafted
// history, and must never reach the terminal in a listing.
bool holdsControlByte(std::string_view commit) {
  return std::any_of(commit.begin(), commit.end(), [](char c) {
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

  // The place of the commit among `entries`, or nothing when it is new, in
  // which case it is recorded at the place `entries.size()`.
  std::optional<size_t> placeOf(std::string_view commit, const std::vector<kv>& entries) {
    if (entries.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("history too long");
    if (2 * (entries.size() + 1) > slots_.size()) grow(entries);
    const auto hash = static_cast<uint32_t>(std::hash<std::string_view>{}(commit));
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
  std::optional<std::string_view> date;    // its last date line so far
  const auto closeEntry = [&] {
    if (!commit || !date || holdsControlByte(*commit)) return;
    const std::optional<dates::CommitDate> parsed = dates::ParseCommitDate(*date);
    if (!parsed) return;
    if (const std::optional<size_t> known = index.placeOf(*commit, entries_))
      entries_[*known].Value = *parsed;
    else
      entries_.push_back({*commit, *parsed});
  };

  forEachLine(history, [&](std::string_view line) {
    if (const auto id = afterLabel(line, kCommitLabel)) {
      closeEntry();
      commit = id;
      date.reset();
    } else if (const auto text = afterLabel(line, kDateLabel); text && commit) {
      date = text;
    }
  });
  closeEntry();
}

std::vector<kv> sortByKeys(const VersionMap& versions) {
  std::vector<kv> list = versions.entries();
  // flatpak lists its history newest first, so there is seldom anything to sort.
  if (!std::is_sorted(list.begin(), list.end(), newer)) std::stable_sort(list.begin(), list.end(), newer);
  return list;
}

}  // namespace rollwise
