// SPDX-License-Identifier: MIT
// The one reader of flatpak's remote history: which commits it lists, with
// which dates, and in which order. The listing, the choice of the previous
// build and the completion of commits all read the history through here, so
// they can never disagree.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dates/commit_date.h"

namespace rollwise {

// One commit of the history.
struct kv {
  std::string_view Key;     // commit identifier, a view into the history text
  dates::CommitDate Value;  // its commit date
};

// The commits of one history, each once, in the order the history first
// names them, with the date of the last entry that gave it a good one. The
// map keeps the history text that its identifiers point into.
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

  const std::vector<kv>& entries() const { return entries_; }
  // Puts the whole commit in place of the entry's, which flatpak cut short.
  void replaceCommit(size_t at, std::string whole);
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  friend class HistoryReader;

  std::shared_ptr<const void> text_;  // owns the bytes the identifiers point into
  std::vector<std::shared_ptr<const std::string>> wholeCommits_;  // and those put in place of cut ones
  std::vector<kv> entries_;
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
// entries where the history lists them so already, as flatpak does, and a
// sorted copy of them only where it does not. Either way the list points
// into the map, so the map must outlive it.
class SortedVersions {
 public:
  const kv* begin() const { return list().data(); }
  const kv* end() const { return list().data() + list().size(); }
  size_t size() const { return list().size(); }
  bool empty() const { return list().empty(); }
  const kv& operator[](size_t at) const { return list()[at]; }

 private:
  friend SortedVersions sortByKeys(const VersionMap& versions);
  std::span<const kv> list() const { return sorted_.empty() ? inOrder_ : std::span<const kv>(sorted_); }

  std::span<const kv> inOrder_;  // the map's entries, when they need no sorting
  std::vector<kv> sorted_;       // otherwise, their sorted copy
};

// The map's commits newest first, by instant to the nanosecond; commits of
// one instant keep the order the history lists them in.
SortedVersions sortByKeys(const VersionMap& versions);

}  // namespace rollwise
