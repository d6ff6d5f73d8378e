// SPDX-License-Identifier: MIT
// The one reader of flatpak's remote history: which commits it lists, with
// which dates, and in which order. The listing, the choice of the previous
// build and the completion of commits all read the history through here, so
// they can never disagree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dates/commit_date.h"

namespace rollwise {

// A commit identifier as the map gives it out: it holds its own text, so
// that the map can keep flatpak's commits, 64 hex digits, as their 32 bytes.
// The view it gives lasts as long as the key (and the map, for a commit of
// any other form, whose text the map keeps).
class CommitKey {
 public:
  CommitKey() = default;
  // The text, kept elsewhere as long as the key is used.
  static CommitKey Viewing(std::string_view text);
  // flatpak's form, written back from the commit's 32 bytes.
  static CommitKey OfBytes(const unsigned char* bytes);

  // A view only of a key that outlives it: a key given out by value (as
  // `list[1].Key`) gives its text whole, with text(), or not at all, so
  // that no view outlives the text it points into.
  std::string_view view() const& { return digits_ ? std::string_view(digitText_.data(), digitText_.size()) : text_; }
  std::string_view view() const&& = delete;
  operator std::string_view() const& { return view(); }  // NOLINT(google-explicit-constructor): a key is its text
  operator std::string_view() const&& = delete;
  std::string text() const { return std::string(view()); }
  bool starts_with(std::string_view start) const { return view().starts_with(start); }
  friend bool operator==(const CommitKey& key, std::string_view text) { return key.view() == text; }
  friend bool operator==(const CommitKey& a, const CommitKey& b) { return a.view() == b.view(); }

 private:
  bool digits_ = false;
  std::string_view text_;
  std::array<char, 64> digitText_{};
};

// One commit of the history, given out by value.
struct kv {
  CommitKey Key;            // commit identifier
  dates::CommitDate Value;  // its commit date
};

// Iterates over a list whose entries are made as they are asked for.
template <typename List>
class EntryIterator {
 public:
  using value_type = kv;
  using difference_type = std::ptrdiff_t;
  EntryIterator() = default;
  EntryIterator(const List* list, size_t at) : list_(list), at_(at) {}
  kv operator*() const { return (*list_)[at_]; }
  EntryIterator& operator++() {
    ++at_;
    return *this;
  }
  EntryIterator operator++(int) {
    EntryIterator was = *this;
    ++at_;
    return was;
  }
  bool operator==(const EntryIterator& other) const { return at_ == other.at_; }

 private:
  const List* list_ = nullptr;
  size_t at_ = 0;
};

// The entries of a map, as compact as their commits allow: flatpak's
// commits as their 32 bytes, any other as a view of its text, which the
// entries keep; each with its date. They are kept in blocks that never
// move, so that a long history never has its entries twice in memory, old
// and new, while they grow.
class CommitEntries {
 public:
  CommitEntries();
  ~CommitEntries();
  CommitEntries(CommitEntries&&) noexcept;
  CommitEntries& operator=(CommitEntries&&) noexcept;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  kv operator[](size_t at) const { return {key(at), date(at)}; }
  kv at(size_t at) const;
  EntryIterator<CommitEntries> begin() const { return {this, 0}; }
  EntryIterator<CommitEntries> end() const { return {this, size_}; }

  CommitKey key(size_t at) const;
  dates::CommitDate date(size_t at) const;
  // Whether the entry at `at` is the commit.
  bool holds(size_t at, std::string_view commit) const;

  // A new entry, its commit's text kept as the entry needs it.
  void add(std::string_view commit, const dates::CommitDate& date);
  // The same, where the caller knows already whether IsFlatpakCommit(commit).
  void add(std::string_view commit, const dates::CommitDate& date, bool flatpakForm);
  void setDate(size_t at, const dates::CommitDate& date);
  void setCommit(size_t at, std::string_view commit);

 private:
  struct Entry;
  struct Store;
  Entry& entry(size_t at) const;
  std::unique_ptr<Store> store_;
  size_t size_ = 0;
};

// The commits of one history, each once, in the order the history first
// names them, with the date of the last entry that gave it a good one.
//
// flatpak prints one entry per build, its labels at the start of a line
// after padding spaces:
//
//       Commit: <id>
//      Subject: <free text from whoever published the build>
//         Date: 2021-03-04 05:06:07 +0000
//
// An entry runs from one "Commit: " line to the next; its date is the text
// of its last "Date: " line. A label anywhere else in a line is part of that
// line's text, which a subject may hold, so it never counts. An entry whose
// date is missing or no commit date, whose identifier holds a control byte
// (HoldsControlByte: flatpak prints commits in hex), or whose commit or
// date is longer than kLongestCommit or kLongestDate, is left out.
// The longest commit and date an entry may have and still name a build.
// flatpak's commits are 64 hex digits and its dates 25 bytes; a remote
// whose commits hashed with a stronger function than today's would still
// write 128. A longer value is no build: it is passed over as it comes,
// however long its line, and never held.
inline constexpr size_t kLongestCommit = 256;
inline constexpr size_t kLongestDate = 64;

class VersionMap {
 public:
  VersionMap() = default;

  // Reads a whole history at once, as HistoryReader reads it piece by piece.
  explicit VersionMap(std::string_view history);

  const CommitEntries& entries() const { return entries_; }
  // Puts the whole commit in place of the entry's, which flatpak cut short.
  void replaceCommit(size_t at, std::string_view whole);
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  friend class HistoryReader;

  CommitEntries entries_;
};

// Reads a history as flatpak writes it, a piece at a time, keeping only
// what the map needs: each commit once, and its date. Lines may be split
// anywhere between pieces; a line that cannot be a commit's or a date's is
// passed over as it comes, however long it is, and never held.
class HistoryReader {
 public:
  // `expectedBytes`, when the history's size is known ahead, sizes the
  // reader's tables for it at once, instead of growing them as it goes.
  explicit HistoryReader(size_t expectedBytes = 0);
  ~HistoryReader();
  HistoryReader(HistoryReader&&) noexcept;
  HistoryReader& operator=(HistoryReader&&) noexcept;

  void feed(std::string_view piece);
  // The commits read so far, each counted once (the one being read, once its
  // date has come, too: it may yet turn out to repeat an earlier one), and
  // the bytes.
  size_t builds() const;
  size_t bytes() const;
  // The map of everything fed, a last line without its newline included.
  // The reader is spent afterwards.
  VersionMap finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// flatpak fits the history's header into its window, and cuts a commit
// there short with "…", or "?" in a locale that cannot show it. No commit
// ends in either, and one that does names no build.
bool IsCutShort(std::string_view commit);

// What is shown of a commit cut short, its mark taken off; any other commit
// as it is.
std::string_view WithoutCutMark(std::string_view commit);

// Whether the text can be a commit that flatpak takes, whole or as the
// start of one: hex digits in lower case, no more than flatpak's 64. Only
// such commits are offered or matched against what the user typed, so that
// no history, whoever wrote it, puts anything else on the command line or
// the terminal.
bool MayBeACommit(std::string_view text);

// The commit whole in flatpak's answer to the question for the one whose
// start is `shown`: a longer commit that starts with it, in the characters
// a commit is written in (flatpak's are hex), and nothing else. Nothing
// when the answer is no such commit: another one, the shown part again, a
// commit cut short, or anything a terminal could take for a control.
std::optional<std::string_view> WholeCommitIn(std::string_view answer, std::string_view shown);

// A map's commits newest first, as sortByKeys orders them: the map's own
// entries where the history lists them so already, as flatpak does, and
// their places in sorted order only where it does not. Either way the list
// reads the map, so the map must outlive it, where it is.
class SortedVersions {
 public:
  EntryIterator<SortedVersions> begin() const { return {this, 0}; }
  EntryIterator<SortedVersions> end() const { return {this, size()}; }
  size_t size() const { return entries_ == nullptr ? 0 : entries_->size(); }
  bool empty() const { return size() == 0; }
  kv operator[](size_t at) const { return (*entries_)[reordered() ? order_[at] : at]; }
  // Whether the list is in another order than the map's.
  bool reordered() const { return !order_.empty(); }

 private:
  friend SortedVersions sortByKeys(const VersionMap& versions);

  const CommitEntries* entries_ = nullptr;
  std::vector<uint32_t> order_;  // the places of the map's entries, when they need sorting
};

// The map's commits newest first, by instant to the nanosecond; commits of
// one instant keep the order the history lists them in.
SortedVersions sortByKeys(const VersionMap& versions);

}  // namespace rollwise
