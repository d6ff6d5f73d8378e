// SPDX-License-Identifier: MIT
// The commit index: a table of small slots probed in a line, hashed with
// the standard library's hash until a history shows it was made to defeat
// it, then with a keyed one.
#include "cmd/commit_index.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

namespace rollwise {
namespace {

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

constexpr uint64_t kLanes = 0x0101010101010101;

// Whether the eight bytes are all hex digits as flatpak writes them, 0-9
// and a-f, the bytes of a word checked at once: no byte of such a word has
// its top bit, and each is a digit (its value minus '0' under 10) or a
// letter from 'a' to 'f'. No lane carries into the next.
bool hexWord(uint64_t word) {
  constexpr uint64_t kTop = 0x80 * kLanes;
  if ((word & kTop) != 0) return false;
  const uint64_t digit = ~((word ^ (0x30 * kLanes)) + 0x76 * kLanes) & kTop;
  const uint64_t letter = (word + 0x1f * kLanes) & ~(word + 0x19 * kLanes) & kTop;
  return (digit | letter) == kTop;
}

// flatpak's commits, 64 hex digits, hashed a word at a time: their eight
// words, each times an odd number of its own, summed, and the top half of
// the sum taken. The digits of an ordinary history are a hash already; any
// other commit is hashed as text.
uint64_t plainHash(std::string_view commit, bool flatpakForm) {
  static constexpr uint64_t kOdd[8] = {0x9e3779b97f4a7c15, 0xbf58476d1ce4e5b9, 0x94d049bb133111eb,
                                       0xd6e8feb86659fd93, 0xc2b2ae3d27d4eb4f, 0x165667b19e3779f9,
                                       0x27d4eb2f165667c5, 0xff51afd7ed558ccd};
  if (!flatpakForm) return std::hash<std::string_view>{}(commit);
  uint64_t sum = 0;
  for (size_t i = 0; i < 8; ++i) {
    uint64_t word;
    std::memcpy(&word, commit.data() + 8 * i, 8);
    sum += word * kOdd[i];
  }
  return sum >> 32;
}

// The commit's hash under this run's key. Out of line, so that the plain
// hash's way, taken for every commit of an ordinary history, stays short.
[[gnu::noinline]] uint64_t keyedHash(std::string_view commit) {
  static const HashKey key = drawHashKey();
  return SipHash(key).of(commit);
}

}  // namespace

bool IsFlatpakCommit(std::string_view commit) {
  if (commit.size() != 64) return false;
  bool hex = true;
  for (size_t at = 0; at < commit.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, commit.data() + at, 8);
    hex &= hexWord(word);
  }
  return hex;
}

// The index: a table of small slots, at most half full, probed in a line
// from the commit's hash: a long history's index then stays within a few
// cache lines a commit.
//
// The hash is a plain one, the fastest at hand (plainHash), until the
// probing shows that the commits were made to defeat it: a probe meets a
// run of kLongestRun taken slots, or the probing done so far passes its
// budget, kWorkPerLookup a lookup on average. Commits spread by any hash
// worth the name next to never do either at half load; commits solved to
// share a hash do soon, whether they stand in one run or in groups spread
// over the table so that no run grows long, then asked for again and again.
// A probe that meets the commit's own hash on another commit counts
// kCompareWork, since comparing the two reads memory far away. From then on
// every commit is hashed with this run's key instead, for which no such set
// can be made. So no history costs more than the budget, or keyed hashing.
class CommitIndex::Table {
 public:
  explicit Table(size_t expected) : slots_(std::bit_ceil(std::max<size_t>(64, 2 * expected))) {}

  // The commit's hash. A long history's table is larger than the cache, so
  // its slot is asked for now, when the commit line is read, and is there
  // by the time the entry's date has been read and the slot is needed.
  CommitHash hashOf(std::string_view commit) const { return hashOf(commit, IsFlatpakCommit(commit)); }
  CommitHash hashOf(std::string_view commit, bool flatpakForm) const {
    const auto hash = static_cast<uint32_t>(keyed_ ? keyedHash(commit) : plainHash(commit, flatpakForm));
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    return {hash, keyed_};
  }

  // The place of the commit (whose hash is given) among `entries`, or
  // nothing when it is new, in which case it is recorded at the place
  // `entries.size()`.
  std::optional<size_t> placeOf(std::string_view commit, CommitHash hash, const CommitEntries& entries) {
    if (entries.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("history too long");
    if (2 * (entries.size() + 1) > slots_.size()) rebuild(2 * slots_.size(), entries);
    ++lookups_;
    // A hash taken before the index turned to its key, while this lookup
    // waited or by the rebuild just now, leads nowhere in the table.
    if (hash.keyed != keyed_) hash = hashOf(commit);
    std::optional<size_t> at = slotFor(commit, hash.value, entries);
    if (!at || overBudget()) {
      if (!keyed_) rekey(entries);
      hash = hashOf(commit);
      at = slotFor(commit, hash.value, entries);
    }
    Slot& slot = slots_[*at];
    if (slot.place != 0) return slot.place - 1;
    slot = {static_cast<uint32_t>(entries.size() + 1), hash.value};
    return std::nullopt;
  }

  bool keyed() const { return keyed_; }
  Probing probing() const { return {lookups_, work_}; }

 private:
  static constexpr size_t kLongestRun = 64;
  static constexpr size_t kWorkPerLookup = 4;
  static constexpr size_t kCompareWork = 16;
  // What the first lookups may take before the average counts: a short
  // history never pays for a key.
  static constexpr size_t kWorkAtFirst = 4096;

  struct Slot {
    uint32_t place = 0;  // among the entries, plus one; 0 for an empty slot
    uint32_t hash = 0;   // its commit's, so that most other commits are passed over unread
  };

  bool overBudget() const { return !keyed_ && work_ > kWorkPerLookup * lookups_ + kWorkAtFirst; }

  // The slot that holds the commit, or the empty one where it goes;
  // nothing when the plain hash has led into a run too long. Each slot
  // passed over counts to the work done.
  std::optional<size_t> slotFor(std::string_view commit, uint32_t hash, const CommitEntries& entries) {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask, probed = 0;; at = (at + 1) & mask, ++probed) {
      if (probed == kLongestRun && !keyed_) return std::nullopt;
      const Slot& slot = slots_[at];
      if (slot.place == 0) return at;
      if (slot.hash == hash) {
        if (entries.holds(slot.place - 1, commit)) return at;
        work_ += kCompareWork;
      }
      ++work_;
    }
  }

  // The empty slot where slotFor would place a commit of the hash that the
  // table does not hold, with the same work counted, a slot of the same
  // hash weighed as a compare; nothing when the plain hash has led into a
  // run too long. For putting entries back, which are never one another:
  // none is read, which for a long history would mean a read far away for
  // each entry.
  std::optional<size_t> emptySlotFor(uint32_t hash) {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask, probed = 0;; at = (at + 1) & mask, ++probed) {
      if (probed == kLongestRun && !keyed_) return std::nullopt;
      const Slot& slot = slots_[at];
      if (slot.place == 0) return at;
      if (slot.hash == hash) work_ += kCompareWork;
      ++work_;
    }
  }

  // The entries again in a table of `count` slots, by the hashes they have.
  // Out of line, as rekey is: seldom done, and kept out of the way of the
  // probing done for every commit.
  [[gnu::noinline]] void rebuild(size_t count, const CommitEntries& entries) {
    std::vector<Slot> old(count);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.place == 0) continue;
      const std::optional<size_t> at = emptySlotFor(slot.hash);
      if (!at) return rekey(entries);
      slots_[*at] = slot;
    }
  }

  // The entries again, each hashed with the key.
  [[gnu::noinline]] void rekey(const CommitEntries& entries) {
    keyed_ = true;
    std::vector<Slot>(slots_.size()).swap(slots_);
    for (size_t place = 0; place < entries.size(); ++place) {
      const CommitKey key = entries.key(place);
      const uint32_t hash = hashOf(key).value;
      slots_[*emptySlotFor(hash)] = {static_cast<uint32_t>(place + 1), hash};
    }
  }

  bool keyed_ = false;
  size_t lookups_ = 0;       // commits looked up so far
  size_t work_ = 0;          // the slots passed over meanwhile, compares weighed as said above
  std::vector<Slot> slots_;  // a power of two of them
};

CommitIndex::CommitIndex(size_t expected) : table_(std::make_unique<Table>(expected)) {}
CommitIndex::~CommitIndex() = default;

CommitHash CommitIndex::hashOf(std::string_view commit) const { return table_->hashOf(commit); }
CommitHash CommitIndex::hashOf(std::string_view commit, bool flatpakForm) const {
  return table_->hashOf(commit, flatpakForm);
}

std::optional<size_t> CommitIndex::placeOf(std::string_view commit, CommitHash hash, const CommitEntries& entries) {
  return table_->placeOf(commit, hash, entries);
}

bool CommitIndex::keyed() const { return table_->keyed(); }
CommitIndex::Probing CommitIndex::probing() const { return table_->probing(); }

}  // namespace rollwise
