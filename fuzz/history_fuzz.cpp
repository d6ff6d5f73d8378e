// SPDX-License-Identifier: MIT
// Any text as flatpak's history: the version map read from it, and the list
// that sortByKeys makes of the map.
//
// The map is compared with a second reading written from the rules alone,
// line by line with std::string and std::map (the reader scans bytes with
// one table of views, so the two share no code), and the list is checked
// for what its readers rely on: newest first, commits of one instant in the
// history's order, each identifier once and free of control bytes, and each
// date one that prints back.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cmd/history.h"
#include "dates/commit_date.h"
#include "fuzz/check.h"

namespace {

bool sameDate(const dates::CommitDate& a, const dates::CommitDate& b) {
  return a.unixSeconds == b.unixSeconds && a.nanoseconds == b.nanoseconds &&
         a.offsetSeconds == b.offsetSeconds;
}

// C0 controls, DEL and C1 controls (raw, or the second byte of their
// UTF-8 form).
bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || (byte >= 0x7f && byte <= 0x9f);
}

// The rest of a line that starts with the label after any spaces.
std::optional<std::string> afterLabel(const std::string& line, const std::string& label) {
  size_t at = 0;
  while (at < line.size() && line[at] == ' ') ++at;
  if (line.compare(at, label.size(), label) != 0) return std::nullopt;
  return line.substr(at + label.size());
}

// cppcheck sees no use of these members: they are read through the map.
struct ModelEntry {
  size_t firstSeen;        // cppcheck-suppress unusedStructMember
  dates::CommitDate date;  // cppcheck-suppress unusedStructMember
};

// A commit cut short by the header's "…" keeps its place, though the mark's
// bytes would pass for a control; it is never listed.
std::string_view withoutCutMark(std::string_view commit) {
  return commit.ends_with("\u2026") ? commit.substr(0, commit.size() - 3) : commit;
}

// The history read by its rules: an entry from one commit line to the next,
// its date the last date line in it; an entry with a bad or missing date or
// a control byte in its commit is dropped; a later good entry for the same
// commit gives it its date.
std::map<std::string, ModelEntry> modelOf(std::string_view history) {
  std::vector<std::string> lines(1);
  for (const char c : history) {
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  std::map<std::string, ModelEntry> model;
  std::optional<std::string> commit, date;
  const auto close = [&] {
    if (!commit || !date) return;
    for (const char c : withoutCutMark(*commit))
      if (isControl(c)) return;
    const auto parsed = dates::ParseCommitDate(*date);
    if (!parsed) return;
    const auto found = model.find(*commit);
    if (found == model.end())
      model.emplace(*commit, ModelEntry{model.size(), *parsed});
    else
      found->second.date = *parsed;
  };
  for (const std::string& line : lines) {
    if (auto id = afterLabel(line, "Commit: ")) {
      close();
      commit = id;
      date.reset();
    } else if (auto text = afterLabel(line, "Date: "); text && commit) {
      date = text;
    }
  }
  close();
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string history(reinterpret_cast<const char*>(data), size);
  const rollwise::VersionMap versions{std::string(history)};
  const rollwise::SortedVersions list = rollwise::sortByKeys(versions);

  const std::map<std::string, ModelEntry> model = modelOf(history);
  FUZZ_CHECK(versions.size() == model.size());
  for (size_t i = 0; i < versions.size(); ++i) {
    const rollwise::kv& entry = versions.entries()[i];
    const auto found = model.find(std::string(entry.Key));
    FUZZ_CHECK(found != model.end());
    FUZZ_CHECK(found->second.firstSeen == i);
    FUZZ_CHECK(sameDate(found->second.date, entry.Value));
  }

  // Fed in pieces, as a pipe brings it, cut where the input's own bytes
  // say: the same commits, in the same order, with the same dates.
  rollwise::HistoryReader reader;
  for (size_t at = 0, cut = 0; at < history.size(); ++cut) {
    const size_t piece = 1 + static_cast<unsigned char>(history[cut % history.size()]) % 97;
    reader.feed(std::string_view(history).substr(at, piece));
    at += piece;
  }
  const rollwise::VersionMap inPieces = reader.finish();
  FUZZ_CHECK(inPieces.size() == versions.size());
  for (size_t i = 0; i < versions.size(); ++i) {
    FUZZ_CHECK(inPieces.entries()[i].Key == versions.entries()[i].Key);
    FUZZ_CHECK(sameDate(inPieces.entries()[i].Value, versions.entries()[i].Value));
  }

  FUZZ_CHECK(list.size() == versions.size());
  std::unordered_set<std::string_view> seen;
  for (size_t i = 0; i < list.size(); ++i) {
    const rollwise::kv& entry = list[i];
    FUZZ_CHECK(seen.insert(entry.Key).second);
    if (i > 0) {
      FUZZ_CHECK(!dates::IsLater(entry.Value, list[i - 1].Value));
      if (!dates::IsLater(list[i - 1].Value, entry.Value))
        FUZZ_CHECK(model.at(std::string(list[i - 1].Key)).firstSeen < model.at(std::string(entry.Key)).firstSeen);
    }
    for (const char c : withoutCutMark(entry.Key)) FUZZ_CHECK(!isControl(c));

    const dates::CommitDate& date = entry.Value;
    FUZZ_CHECK(date.nanoseconds >= 0 && date.nanoseconds < 1'000'000'000);
    FUZZ_CHECK(date.offsetSeconds % 60 == 0 && date.offsetSeconds >= -90000 && date.offsetSeconds <= 90000);
    const std::optional<dates::CommitDate> printedBack =
        dates::ParseCommitDate(dates::FormatDateTime(date) + " " + offsetText(date.offsetSeconds));
    FUZZ_CHECK(printedBack.has_value());
    FUZZ_CHECK(printedBack->unixSeconds == date.unixSeconds);
    FUZZ_CHECK(printedBack->offsetSeconds == date.offsetSeconds);
  }
  return 0;
}
