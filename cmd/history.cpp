// SPDX-License-Identifier: MIT
// Reading flatpak's remote history into the version map, and its order.
#include "cmd/history.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "cmd/commit_index.h"
#include "cmd/lines.h"
#include "text/text.h"

namespace rollwise {
namespace {

constexpr std::string_view kCommitLabel = "Commit: ";
constexpr std::string_view kDateLabel = "Date: ";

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

// Whether the start of a line, all of it there is so far after its padding,
// already shows that the line is neither a commit's nor a date's. Only the
// label's few bytes are looked at, however long the line grows.
bool neitherLabel(std::string_view start) {
  const auto ruledOut = [&](std::string_view label) {
    const size_t shown = std::min(start.size(), label.size());
    return start.substr(0, shown) != label.substr(0, shown);
  };
  return !start.empty() && ruledOut(kCommitLabel) && ruledOut(kDateLabel);
}

// The most of a label's line that is ever held: enough to tell that its
// value is longer than a commit or a date can be.
constexpr size_t kLongestHeldLine =
    std::max(kCommitLabel.size() + kLongestCommit, kDateLabel.size() + kLongestDate) + 1;

// Whether a commit can name a build: no longer than a commit can be, and
// free of control bytes. A commit the header cut short with "…", whose
// bytes would otherwise pass for a C1 control, is kept as the newest
// build; it is never listed.
bool namesABuild(std::string_view commit, bool flatpakForm) {
  if (flatpakForm) return true;
  return commit.size() <= kLongestCommit && !text::HoldsControlByte(WithoutCutMark(commit));
}

// An entry that has ended, waiting for its lookup in the index.
struct Closed {
  std::string_view commit;
  bool flatpakForm;  // IsFlatpakCommit(commit)
  CommitHash hash;
  dates::CommitDate date;
};

constexpr uint64_t kLanes = 0x0101010101010101;

[[maybe_unused]] uint64_t byteSwapped(uint64_t word) { return __builtin_bswap64(word); }
[[maybe_unused]] uint32_t byteSwapped(uint32_t word) { return __builtin_bswap32(word); }

// Bytes as a number, the first the lowest, whatever the machine's order.
template <typename Word>
Word loadLittle(const void* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = byteSwapped(word);
  return word;
}

template <typename Word>
void storeLittle(void* at, Word word) {
  if constexpr (std::endian::native == std::endian::big) word = byteSwapped(word);
  std::memcpy(at, &word, sizeof word);
}

// Eight hex digits, as their four bytes, the first digit the first byte's
// high half: each digit's value is its low four bits, plus 9 for a letter
// (whose bit 6 is set), and the halves are then joined and gathered.
uint32_t bytesOfDigits(uint64_t digits) {
  const uint64_t values = (digits & (0x0f * kLanes)) + 9 * ((digits >> 6) & kLanes);
  uint64_t joined = ((values << 4) | (values >> 8)) & 0x00ff00ff00ff00ff;
  joined = (joined | (joined >> 8)) & 0x0000ffff0000ffff;
  return static_cast<uint32_t>(joined | (joined >> 16));
}

// The other way: four bytes as their eight digits.
uint64_t digitsOfBytes(uint32_t bytes) {
  uint64_t spread = bytes;
  spread = (spread | (spread << 16)) & 0x0000ffff0000ffff;
  spread = (spread | (spread << 8)) & 0x00ff00ff00ff00ff;
  const uint64_t values = ((spread >> 4) & (0x0f * kLanes)) | ((spread & (0x0f * kLanes)) << 8);
  const uint64_t letters = ((values + 0x76 * kLanes) >> 7) & kLanes;
  return values + 0x30 * kLanes + 39 * letters;
}

}  // namespace

// The bytes of the commits kept as text, in blocks that never move, so
// that the views into them stay good however many more come.
struct CommitEntries::Store {
  std::string_view keep(std::string_view commit) {
    if (commit.empty()) return {};
    if (commit.size() > room) {
      const size_t size = std::max(kTextBlock, commit.size());
      textBlocks.push_back(std::make_unique_for_overwrite<char[]>(size));
      at = textBlocks.back().get();
      room = size;
    }
    std::memcpy(at, commit.data(), commit.size());
    const std::string_view kept(at, commit.size());
    at += commit.size();
    room -= commit.size();
    return kept;
  }

  static constexpr size_t kTextBlock = 256 * 1024;
  std::vector<std::unique_ptr<char[]>> textBlocks;
  char* at = nullptr;
  size_t room = 0;

  // The entries, kEntryBlock to a block.
  static constexpr size_t kEntryShift = 12;
  static constexpr size_t kEntryBlock = size_t{1} << kEntryShift;
  std::vector<std::unique_ptr<Entry[]>> entryBlocks;
};

// One entry in 48 bytes: flatpak's commit as its 32 bytes, or the place and
// length of a commit kept as text, and the date's instant and offset.
struct CommitEntries::Entry {
  static constexpr uint32_t kText = uint32_t{1} << 31;  // in nanosecondsAndForm: the commit is text

  std::array<unsigned char, 32> commit;
  int64_t unixSeconds;
  uint32_t nanosecondsAndForm;
  int32_t offsetSeconds;

  bool text() const { return (nanosecondsAndForm & kText) != 0; }
  std::string_view textCommit() const {
    const char* data = nullptr;
    size_t size = 0;
    std::memcpy(&data, commit.data(), sizeof data);
    std::memcpy(&size, commit.data() + sizeof data, sizeof size);
    return {data, size};
  }
  void setDate(const dates::CommitDate& date) {
    unixSeconds = date.unixSeconds;
    nanosecondsAndForm = (nanosecondsAndForm & kText) | static_cast<uint32_t>(date.nanoseconds);
    offsetSeconds = date.offsetSeconds;
  }
  void setCommit(std::string_view hexOrText, bool flatpakForm, Store& store) {
    if (flatpakForm) {
      nanosecondsAndForm &= ~kText;
      for (size_t at = 0; at < commit.size(); at += 4) {
        storeLittle(commit.data() + at, bytesOfDigits(loadLittle<uint64_t>(hexOrText.data() + 2 * at)));
      }
      return;
    }
    nanosecondsAndForm |= kText;
    const std::string_view kept = store.keep(hexOrText);
    const char* data = kept.data();
    const size_t size = kept.size();
    std::memcpy(commit.data(), &data, sizeof data);
    std::memcpy(commit.data() + sizeof data, &size, sizeof size);
  }
};

CommitKey CommitKey::Viewing(std::string_view text) {
  CommitKey key;
  key.text_ = text;
  return key;
}

CommitKey CommitKey::OfBytes(const unsigned char* bytes) {
  CommitKey key;
  key.digits_ = true;
  for (size_t at = 0; at < key.digitText_.size() / 2; at += 4) {
    storeLittle(key.digitText_.data() + 2 * at, digitsOfBytes(loadLittle<uint32_t>(bytes + at)));
  }
  return key;
}

CommitEntries::CommitEntries() = default;
CommitEntries::~CommitEntries() = default;
// What is moved from is left empty, and makes its store anew if it is
// given entries again.
CommitEntries::CommitEntries(CommitEntries&& other) noexcept
    : store_(std::move(other.store_)), size_(std::exchange(other.size_, 0)) {}
CommitEntries& CommitEntries::operator=(CommitEntries&& other) noexcept {
  store_ = std::move(other.store_);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

CommitEntries::Entry& CommitEntries::entry(size_t at) const {
  return store_->entryBlocks[at >> Store::kEntryShift][at & (Store::kEntryBlock - 1)];
}

kv CommitEntries::at(size_t at) const {
  if (at >= size_) throw std::out_of_range("no such entry");
  return (*this)[at];
}

CommitKey CommitEntries::key(size_t at) const {
  const Entry& kept = entry(at);
  return kept.text() ? CommitKey::Viewing(kept.textCommit()) : CommitKey::OfBytes(kept.commit.data());
}

dates::CommitDate CommitEntries::date(size_t at) const {
  const Entry& kept = entry(at);
  return {kept.unixSeconds, static_cast<int32_t>(kept.nanosecondsAndForm & ~Entry::kText), kept.offsetSeconds};
}

bool CommitEntries::holds(size_t at, std::string_view commit) const {
  const Entry& kept = entry(at);
  if (kept.text()) return kept.textCommit() == commit;
  return IsFlatpakCommit(commit) && CommitKey::OfBytes(kept.commit.data()) == commit;
}

void CommitEntries::add(std::string_view commit, const dates::CommitDate& date) {
  add(commit, date, IsFlatpakCommit(commit));
}

void CommitEntries::add(std::string_view commit, const dates::CommitDate& date, bool flatpakForm) {
  static_assert(sizeof(Entry) == 48);
  if (size_ >= std::numeric_limits<uint32_t>::max()) throw std::length_error("history too long");
  if (!store_) store_ = std::make_unique<Store>();
  if ((size_ & (Store::kEntryBlock - 1)) == 0)
    store_->entryBlocks.push_back(std::make_unique_for_overwrite<Entry[]>(Store::kEntryBlock));
  Entry& added = entry(size_);
  added.nanosecondsAndForm = 0;
  added.setCommit(commit, flatpakForm, *store_);
  added.setDate(date);
  ++size_;
}

void CommitEntries::setDate(size_t at, const dates::CommitDate& date) { entry(at).setDate(date); }
void CommitEntries::setCommit(size_t at, std::string_view commit) {
  entry(at).setCommit(commit, IsFlatpakCommit(commit), *store_);
}

// About what one entry of flatpak's history takes: its labels, a 64-digit
// commit, a subject and a date. A history whose size is known ahead sizes
// the reader's tables for that, so that they are not rebuilt again and
// again while a long history is read.
constexpr size_t kBytesPerEntry = 140;

// How many entries a lookup waits for: the slot a commit's hash leads to is
// asked of memory when its line is read, and is there once a few more
// entries have been read; looked up at once, the reader would wait for it.
// The lookups still run in the history's order.
constexpr size_t kLookAhead = 16;

struct HistoryReader::State {
  explicit State(size_t expectedEntries) : index(expectedEntries) {}

  CommitIndex index;
  CommitEntries entries;

  size_t bytes = 0;     // fed so far
  std::string partial;  // a line begun in an earlier piece, without its padding
  // What becomes of the rest of the line begun: read, passed over (it is
  // neither label's), or passed over once its start, held in `partial`,
  // shows a label's value longer than any commit or date.
  enum class Rest { Read, PassedOver, Overlong };
  Rest rest = Rest::Read;

  // The entry being read: whether it has begun and its commit can name a
  // build, the commit (a view into the piece being fed, or into `heldCommit`
  // once that piece is gone), its hash, and its last date line so far.
  bool inEntry = false;
  bool listable = false;
  std::string_view commit;
  bool commitFlatpak = false;
  bool commitHeld = false;
  std::string heldCommit;
  CommitHash commitHash;
  std::optional<dates::CommitDate> date;
  bool dated = false;

  // Entries ended and not yet looked up, in a ring: `closed` of them so
  // far, `lookedUp` of those done.
  std::array<Closed, kLookAhead> waiting;
  size_t closed = 0;
  size_t lookedUp = 0;

  void lookUp(const Closed& entry) {
    if (const std::optional<size_t> known = index.placeOf(entry.commit, entry.hash, entries))
      entries.setDate(*known, entry.date);
    else
      entries.add(entry.commit, entry.date, entry.flatpakForm);
  }

  void lookUpAll() {
    for (; lookedUp < closed; ++lookedUp) lookUp(waiting[lookedUp % kLookAhead]);
  }

  void closeEntry() {
    if (!inEntry || !listable || !date) return;
    const Closed entry{commit, commitFlatpak, commitHash, *date};
    if (commitHeld) {
      // The held commit's bytes are taken by the next one held: its lookup
      // cannot wait.
      lookUpAll();
      return lookUp(entry);
    }
    if (closed - lookedUp == kLookAhead) lookUp(waiting[lookedUp++ % kLookAhead]);
    waiting[closed++ % kLookAhead] = entry;
  }

  void beginEntry(std::string_view id, bool held) {
    inEntry = true;
    dated = false;
    date.reset();
    commitFlatpak = IsFlatpakCommit(id);
    listable = namesABuild(id, commitFlatpak);
    if (!listable) return;
    commitHeld = held;
    if (held) {
      heldCommit.assign(id);
      id = heldCommit;
    }
    commit = id;
    commitHash = index.hashOf(commit, commitFlatpak);
  }

  // `held` when the line's bytes are the reader's own, not the piece's.
  void takeLine(std::string_view whole, bool held) {
    const Line line = readLine(whole);
    if (line.kind == Line::Kind::Commit) {
      closeEntry();
      beginEntry(line.text, held);
    } else if (line.kind == Line::Kind::Date && inEntry) {
      date = line.text.size() <= kLongestDate ? dates::ParseCommitDate(line.text) : std::nullopt;
      dated = true;
    }
  }

  // What is left of a piece without a newline: the start of a line that
  // the next piece goes on with. Its padding is not kept: the label after
  // it is all that counts, and of a label's value only as much as shows it
  // too long.
  void beginLine(std::string_view start) {
    if (rest != Rest::Read) return;
    if (partial.empty()) {
      const size_t label = start.find_first_not_of(' ');
      start = label == std::string_view::npos ? std::string_view() : start.substr(label);
    }
    partial += start.substr(0, kLongestHeldLine - std::min(kLongestHeldLine, partial.size()));
    if (neitherLabel(partial)) {
      rest = Rest::PassedOver;
      partial.clear();
    } else if (partial.size() == kLongestHeldLine) {
      rest = Rest::Overlong;
    }
  }

  void endLine(std::string_view end) {
    switch (std::exchange(rest, Rest::Read)) {
      case Rest::PassedOver: return;
      case Rest::Overlong: break;
      case Rest::Read:
        if (partial.empty()) return takeLine(end, false);
        partial += end.substr(0, kLongestHeldLine - std::min(kLongestHeldLine, partial.size()));
        break;
    }
    takeLine(partial, true);
    partial.clear();
  }

  // The piece fed is about to go: what still points into it is looked up,
  // or held.
  void endPiece() {
    lookUpAll();
    if (inEntry && listable && !commitHeld) {
      heldCommit.assign(commit);
      commit = heldCommit;
      commitHeld = true;
    }
  }
};

HistoryReader::HistoryReader(size_t expectedBytes) : state_(std::make_unique<State>(expectedBytes / kBytesPerEntry)) {}
HistoryReader::~HistoryReader() = default;
HistoryReader::HistoryReader(HistoryReader&&) noexcept = default;
HistoryReader& HistoryReader::operator=(HistoryReader&&) noexcept = default;

void HistoryReader::feed(std::string_view piece) {
  State& state = *state_;
  state.bytes += piece.size();
  const char* at = piece.data();
  const char* const end = at + piece.size();
  while (at < end) {
    const void* newline = std::memchr(at, '\n', static_cast<size_t>(end - at));
    if (newline == nullptr) {
      state.beginLine(std::string_view(at, static_cast<size_t>(end - at)));
      break;
    }
    const char* lineEnd = static_cast<const char*>(newline);
    state.endLine(std::string_view(at, static_cast<size_t>(lineEnd - at)));
    at = lineEnd + 1;
  }
  state.endPiece();
}

size_t HistoryReader::builds() const {
  const State& state = *state_;
  return state.entries.size() + (state.inEntry && state.listable && state.dated ? 1 : 0);
}
size_t HistoryReader::bytes() const { return state_->bytes; }

VersionMap HistoryReader::finish() {
  State& state = *state_;
  if (!state.partial.empty()) state.endLine({});
  state.closeEntry();
  state.lookUpAll();
  VersionMap versions;
  versions.entries_ = std::move(state.entries);
  state_ = std::make_unique<State>(0);
  return versions;
}

VersionMap::VersionMap(std::string_view history) {
  HistoryReader reader(history.size());
  reader.feed(history);
  *this = reader.finish();
}

void VersionMap::replaceCommit(size_t at, std::string_view whole) {
  if (at >= entries_.size()) throw std::out_of_range("no such entry");
  entries_.setCommit(at, whole);
}

std::string_view WithoutCutMark(std::string_view commit) {
  // Asked of every commit listed: the last byte rules out most at once.
  constexpr std::string_view kEllipsis = "\u2026";
  if (commit.empty()) return commit;
  if (commit.back() == '?') return commit.substr(0, commit.size() - 1);
  if (commit.back() == kEllipsis.back() && commit.ends_with(kEllipsis))
    return commit.substr(0, commit.size() - kEllipsis.size());
  return commit;
}

bool IsCutShort(std::string_view commit) { return WithoutCutMark(commit).size() != commit.size(); }

bool MayBeACommit(std::string_view text) {
  constexpr size_t kCommitDigits = 64;
  return !text.empty() && text.size() <= kCommitDigits &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<std::string_view> WholeCommitIn(std::string_view answer, std::string_view shown) {
  const std::string_view whole = TrimmedAnswer(answer);
  const bool hex = whole.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  if (!hex || whole.size() <= shown.size() || !whole.starts_with(shown)) return std::nullopt;
  return whole;
}

SortedVersions sortByKeys(const VersionMap& versions) {
  const CommitEntries& entries = versions.entries();
  SortedVersions list;
  list.entries_ = &entries;
  const auto newer = [&](size_t a, size_t b) { return dates::IsLater(entries.date(a), entries.date(b)); };
  // flatpak lists its history newest first, so there is seldom anything to
  // sort, and then nothing is copied either.
  bool inOrder = true;
  for (size_t at = 1; at < entries.size() && inOrder; ++at) inOrder = !newer(at, at - 1);
  if (inOrder) return list;
  list.order_.resize(entries.size());
  for (size_t at = 0; at < entries.size(); ++at) list.order_[at] = static_cast<uint32_t>(at);
  std::stable_sort(list.order_.begin(), list.order_.end(), newer);
  return list;
}

}  // namespace rollwise
