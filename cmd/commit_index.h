// SPDX-License-Identifier: MIT
// Where each commit already read stands among a history's entries: the
// index the reader finds repeated commits with, which no arrangement of
// commits makes slow.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "cmd/history.h"

namespace rollwise {

// Whether the commit is in flatpak's own form, 64 hex digits in lower case.
bool IsFlatpakCommit(std::string_view commit);

// A commit's hash, and whether it is the keyed one: a hash taken before
// the index turned to its key is taken again when it is used.
struct CommitHash {
  uint32_t value = 0;
  bool keyed = false;
};

class CommitIndex {
 public:
  // Room for about `expected` commits before the table grows.
  explicit CommitIndex(size_t expected);
  ~CommitIndex();

  // The commit's hash, asked for as soon as its line is read: the slot it
  // leads to is fetched meanwhile.
  CommitHash hashOf(std::string_view commit) const;
  // The same, where the caller knows already whether IsFlatpakCommit(commit).
  CommitHash hashOf(std::string_view commit, bool flatpakForm) const;

  // The place of the commit (whose hash is given) among `entries`, or
  // nothing when it is new, in which case it is recorded at the place
  // `entries.size()`.
  std::optional<size_t> placeOf(std::string_view commit, CommitHash hash, const CommitEntries& entries);

  // Whether the commits so far turned it to its keyed hash.
  bool keyed() const;

  // The lookups so far, and the probing they took: each slot passed over
  // counts one, and one that holds the commit's own hash on another commit
  // counts as the compare that tells them apart.
  struct Probing {
    size_t lookups = 0;
    size_t work = 0;
  };
  Probing probing() const;

 private:
  class Table;
  std::unique_ptr<Table> table_;
};

}  // namespace rollwise
