// SPDX-License-Identifier: MIT
// Reading flatpak's remote history into the version map, and its order.
#include "cmd/history.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "cmd/control_bytes.h"
#include "cmd/lines.h"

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

// A key for hashing commits, drawn once a run. A subject is free text from
// whoever publishes a build, and can put lines of its own into the history:
// with a hash anyone can compute, a publisher could ship commits that all
// land in one slot and make reading the history quadratic. Keyed with
// bytes no one knows in advance, no such set can be made.
struct HashKey {
  uint64_t k0 = 0, k1 = 0;
};

HashKey drawHashKey() {
  HashKey key;
  if (::getrandom(&key, sizeof key, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof key)) return key;
  // Without the kernel's randomness (too early in boot, or refused), the
  // clock to the nanosecond and where the stack lies are still unknown to
  // whoever wrote the history.
  const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const int onTheStack = 0;
  key.k0 = now ^ (static_cast<uint64_t>(::getpid()) << 32);
  key.k1 = std::rotl(now, 29) ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&onTheStack));
  return key;
}

// SipHash-1-3 of the bytes under the key: a keyed hash made for tables
// whose keys come from whoever wants them slow, and cheap on short ones.
class SipHash {
 public:
  explicit SipHash(const HashKey& key)
      : v0_(key.k0 ^ 0x736f6d6570736575), v1_(key.k1 ^ 0x646f72616e646f6d),
        v2_(key.k0 ^ 0x6c7967656e657261), v3_(key.k1 ^ 0x7465646279746573) {}

  uint64_t of(std::string_view bytes) {
    const char* at = bytes.data();
    for (size_t left = bytes.size(); left >= 8; left -= 8, at += 8) {
      uint64_t block;
      std::memcpy(&block, at, 8);
      compress(block);
    }
    // The last block holds the bytes left over and, in its top byte, the length.
    uint64_t last = static_cast<uint64_t>(bytes.size()) << 56;
    for (size_t i = 0; i < bytes.size() % 8; ++i)
      last |= static_cast<uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    compress(last);
    v2_ ^= 0xff;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void compress(uint64_t block) {
    v3_ ^= block;
    round();
    v0_ ^= block;
  }

  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13) ^ v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16) ^ v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21) ^ v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17) ^ v2_;
    v2_ = std::rotl(v2_, 32);
  }

  uint64_t v0_, v1_, v2_, v3_;
};

// The commit's hash under this run's key. Out of line, so that the plain
// hash's way, taken for every commit of an ordinary history, stays short.
[[gnu::noinline]] uint64_t keyedHash(std::string_view commit) {
  static const HashKey key = drawHashKey();
  return SipHash(key).of(commit);
}

// Where each commit already read stands among the entries. A table of
// small slots, at most half full, probed in a line from the commit's hash:
// a long history's index then stays within a few cache lines a commit.
//
// The hash is the standard library's, the fastest at hand, until a probe
// meets a run of kLongestRun taken slots. Commits spread by any hash worth
// the name next to never make one at half load; commits solved to share a
// hash make one at once. From then on every commit is hashed with this
// run's key instead, for which no such set can be made. So no history
// costs more than kLongestRun probes a commit, or keyed hashing.
class CommitIndex {
 public:
  explicit CommitIndex(size_t expected) : slots_(std::bit_ceil(std::max<size_t>(64, 2 * expected))) {}

  // The commit's hash. A long history's table is larger than the cache, so
  // its slot is asked for now, when the commit line is read, and is there
  // by the time the entry's date has been read and the slot is needed.
  uint32_t hashOf(std::string_view commit) const {
    const auto hash = static_cast<uint32_t>(keyed_ ? keyedHash(commit) : std::hash<std::string_view>{}(commit));
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    return hash;
  }

  // The place of the commit (whose hash is given) among `entries`, or
  // nothing when it is new, in which case it is recorded at the place
  // `entries.size()`.
  std::optional<size_t> placeOf(std::string_view commit, uint32_t hash, const std::vector<kv>& entries) {
    if (entries.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("history too long");
    const bool wasKeyed = keyed_;
    if (2 * (entries.size() + 1) > slots_.size()) rebuild(2 * slots_.size(), entries);
    std::optional<size_t> at = keyed_ == wasKeyed ? slotFor(commit, hash, entries) : std::nullopt;
    if (!at) {
      if (!keyed_) rekey(entries);
      hash = hashOf(commit);
      at = slotFor(commit, hash, entries);
    }
    Slot& slot = slots_[*at];
    if (slot.place != 0) return slot.place - 1;
    slot = {static_cast<uint32_t>(entries.size() + 1), hash};
    return std::nullopt;
  }

 private:
  static constexpr size_t kLongestRun = 64;

  struct Slot {
    uint32_t place = 0;  // among the entries, plus one; 0 for an empty slot
    uint32_t hash = 0;   // its commit's, so that most other commits are passed over unread
  };

  // The slot that holds the commit, or the empty one where it goes;
  // nothing when the plain hash has led into a run too long.
  std::optional<size_t> slotFor(std::string_view commit, uint32_t hash, const std::vector<kv>& entries) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask, probed = 0;; at = (at + 1) & mask, ++probed) {
      if (probed == kLongestRun && !keyed_) return std::nullopt;
      const Slot& slot = slots_[at];
      if (slot.place == 0 || (slot.hash == hash && entries[slot.place - 1].Key == commit)) return at;
    }
  }

  // The entries again in a table of `count` slots, by the hashes they have.
  // Out of line, as rekey is: seldom done, and kept out of the way of the
  // probing done for every commit.
  [[gnu::noinline]] void rebuild(size_t count, const std::vector<kv>& entries) {
    std::vector<Slot> old(count);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.place == 0) continue;
      const std::optional<size_t> at = slotFor(entries[slot.place - 1].Key, slot.hash, entries);
      if (!at) return rekey(entries);
      slots_[*at] = slot;
    }
  }

  // The entries again, each hashed with the key.
  [[gnu::noinline]] void rekey(const std::vector<kv>& entries) {
    keyed_ = true;
    std::vector<Slot>(slots_.size()).swap(slots_);
    for (size_t place = 0; place < entries.size(); ++place) {
      const uint32_t hash = hashOf(entries[place].Key);
      slots_[*slotFor(entries[place].Key, hash, entries)] = {static_cast<uint32_t>(place + 1), hash};
    }
  }

  bool keyed_ = false;
  std::vector<Slot> slots_;  // a power of two of them
};

bool newer(const kv& a, const kv& b) { return dates::IsLater(a.Value, b.Value); }

// The commits' bytes, kept in blocks that never move, so that the views
// into them stay good however many more come.
class CommitText {
 public:
  std::string_view keep(std::string_view commit) {
    if (commit.empty()) return {};
    if (commit.size() > room_) {
      const size_t size = std::max(kBlock, commit.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      at_ = blocks_.back().get();
      room_ = size;
    }
    std::memcpy(at_, commit.data(), commit.size());
    const std::string_view kept(at_, commit.size());
    at_ += commit.size();
    room_ -= commit.size();
    return kept;
  }

 private:
  static constexpr size_t kBlock = 256 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;
  size_t room_ = 0;
};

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

}  // namespace

// About what one entry of flatpak's history takes: its labels, a 64-digit
// commit, a subject and a date. A history whose size is known ahead sizes
// the reader's tables for that, so that they are not rebuilt again and
// again while a long history is read.
constexpr size_t kBytesPerEntry = 140;

struct HistoryReader::State {
  explicit State(size_t expectedEntries) : index(expectedEntries) { entries.reserve(expectedEntries); }

  CommitIndex index;
  std::vector<kv> entries;
  std::shared_ptr<CommitText> text = std::make_shared<CommitText>();

  size_t bytes = 0;      // fed so far
  std::string partial;   // a line begun in an earlier piece, without its padding
  bool passing = false;  // the line begun is neither label's: its rest goes by unread

  // The entry being read: its commit, and its last date line so far.
  std::string commit;
  bool inEntry = false;
  uint32_t commitHash = 0;
  std::string date;
  bool dated = false;

  void closeEntry() {
    // A commit the header cut short with "…", whose bytes would otherwise
    // pass for a C1 control, is kept as the newest build; it is never listed.
    if (!inEntry || !dated || HoldsControlByte(WithoutCutMark(commit))) return;
    const std::optional<dates::CommitDate> parsed = dates::ParseCommitDate(date);
    if (!parsed) return;
    if (const std::optional<size_t> known = index.placeOf(commit, commitHash, entries))
      entries[*known].Value = *parsed;
    else
      entries.push_back({text->keep(commit), *parsed});
  }

  void takeLine(std::string_view whole) {
    const Line line = readLine(whole);
    if (line.kind == Line::Kind::Commit) {
      closeEntry();
      commit.assign(line.text);
      inEntry = true;
      commitHash = index.hashOf(commit);
      dated = false;
    } else if (line.kind == Line::Kind::Date && inEntry) {
      date.assign(line.text);
      dated = true;
    }
  }

  // What is left of a piece without a newline: the start of a line that
  // the next piece goes on with. Its padding is not kept: the label after
  // it is all that counts.
  void beginLine(std::string_view start) {
    if (passing) return;
    if (partial.empty()) {
      const size_t label = start.find_first_not_of(' ');
      start = label == std::string_view::npos ? std::string_view() : start.substr(label);
    }
    partial += start;
    if (neitherLabel(partial)) {
      passing = true;
      partial.clear();
    }
  }

  void endLine(std::string_view end) {
    if (std::exchange(passing, false)) return;
    if (partial.empty()) return takeLine(end);
    partial += end;
    takeLine(partial);
    partial.clear();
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
    if (newline == nullptr) return state.beginLine(std::string_view(at, static_cast<size_t>(end - at)));
    const char* lineEnd = static_cast<const char*>(newline);
    state.endLine(std::string_view(at, static_cast<size_t>(lineEnd - at)));
    at = lineEnd + 1;
  }
}

size_t HistoryReader::builds() const { return state_->entries.size() + (state_->inEntry && state_->dated ? 1 : 0); }
size_t HistoryReader::bytes() const { return state_->bytes; }

VersionMap HistoryReader::finish() {
  State& state = *state_;
  if (!state.partial.empty()) state.endLine({});
  state.closeEntry();
  VersionMap versions;
  versions.entries_ = std::move(state.entries);
  versions.text_ = std::move(state.text);
  state_ = std::make_unique<State>(0);
  return versions;
}

VersionMap::VersionMap(std::string_view history) {
  HistoryReader reader(history.size());
  reader.feed(history);
  *this = reader.finish();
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
