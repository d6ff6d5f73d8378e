// SPDX-License-Identifier: MIT
// Any text as each of flatpak's answers that rollwise reads: as the
// history, the version map read from it and the list that sortByKeys makes
// of the map; as the listing of masks, the patterns and the advice that
// names them; as the answer to the question for a whole commit.
//
// The map is compared with a second reading written from the rules alone,
// line by line with std::string and std::map (the reader scans bytes with
// one table of views, so the two share no code), and the list is checked
// for what its readers rely on: newest first, commits of one instant in the
// history's order, each identifier once and free of control bytes, and each
// date one that prints back.
#include <cstdint>
#include <map>
#include <algorithm>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cmd/flatpak.h"
#include "cmd/history.h"
#include "cmd/ref.h"
#include "dates/commit_date.h"
#include "fuzz/check.h"

namespace {

bool sameDate(const dates::CommitDate& a, const dates::CommitDate& b) {
  return a.unixSeconds == b.unixSeconds && a.nanoseconds == b.nanoseconds &&
         a.offsetSeconds == b.offsetSeconds;
}

// The length of the well-formed UTF-8 sequence at text[at], by the
// Unicode standard's table of well-formed byte sequences; 0 for none.
size_t wellFormedAt(std::string_view text, size_t at) {
  struct Form {
    unsigned char lead0, lead1, second0, second1;
    size_t length;
  };
  static constexpr Form kForms[] = {
      {0xc2, 0xdf, 0x80, 0xbf, 2}, {0xe0, 0xe0, 0xa0, 0xbf, 3}, {0xe1, 0xec, 0x80, 0xbf, 3},
      {0xed, 0xed, 0x80, 0x9f, 3}, {0xee, 0xef, 0x80, 0xbf, 3}, {0xf0, 0xf0, 0x90, 0xbf, 4},
      {0xf1, 0xf3, 0x80, 0xbf, 4}, {0xf4, 0xf4, 0x80, 0x8f, 4},
  };
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  for (const Form& form : kForms) {
    if (byte(0) < form.lead0 || byte(0) > form.lead1) continue;
    if (at + form.length > text.size() || byte(1) < form.second0 || byte(1) > form.second1) return 0;
    for (size_t i = 2; i < form.length; ++i)
      if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    return form.length;
  }
  return 0;
}

// C0 controls, DEL and C1 controls: U+0080 to U+009F in UTF-8, or a raw
// byte of 0x80 to 0x9f outside any well-formed sequence.
bool holdsControl(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7f) return true;
    const size_t length = byte < 0x80 ? 1 : wellFormedAt(text, at);
    if (length == 0 && byte <= 0x9f) return true;
    if (length == 2 && byte == 0xc2 && static_cast<unsigned char>(text[at + 1]) <= 0x9f) return true;
    at += length == 0 ? 1 : length;
  }
  return false;
}

// A mask's part against a ref's part, by the rule alone: `*` any run, any
// other character itself. A table of which prefixes match which.
bool globModel(const std::string& pattern, const std::string& text) {
  std::vector<std::vector<bool>> matches(pattern.size() + 1, std::vector<bool>(text.size() + 1, false));
  matches[0][0] = true;
  for (size_t p = 1; p <= pattern.size(); ++p)
    for (size_t t = 0; t <= text.size(); ++t)
      matches[p][t] = pattern[p - 1] == '*' ? matches[p - 1][t] || (t > 0 && matches[p][t - 1])
                                            : t > 0 && matches[p - 1][t - 1] && pattern[p - 1] == text[t - 1];
  return matches[pattern.size()][text.size()];
}

std::vector<std::string> partsOf(const std::string& text) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == '/')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// Whether the pattern keeps the ref, by the rule alone: an optional kind,
// then one to three parts of letters, digits, ".", "-", "_" and `*`, which
// only such characters match; an empty part before a slash is any, an
// empty last part the empty one, a part left out any.
bool coversModel(std::string pattern, const rollwise::InstalledRef& ref) {
  for (const auto& [prefix, runtime] : {std::pair<std::string, bool>{"app/", false}, {"runtime/", true}}) {
    if (pattern.compare(0, prefix.size(), prefix) != 0) continue;
    if (ref.runtime != runtime) return false;
    pattern.erase(0, prefix.size());
    break;
  }
  const auto refCharacter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  };
  if (pattern.empty() || !std::all_of(pattern.begin(), pattern.end(), [&](char c) {
        return c == '*' || c == '/' || refCharacter(c);
      }))
    return false;
  const std::vector<std::string> parts = partsOf(pattern);
  if (parts.size() > 3) return false;
  const std::string refParts[] = {ref.id, ref.arch, ref.branch};
  for (size_t at = 0; at < parts.size(); ++at) {
    if (parts[at].empty() && at + 1 < parts.size()) continue;
    if (!std::all_of(refParts[at].begin(), refParts[at].end(), refCharacter)) return false;
    if (!globModel(parts[at], refParts[at])) return false;
  }
  return true;
}

// The text as a listing of masks: its patterns, the masks they keep, and
// the advice that names them.
void readAsMaskListing(std::string_view listing) {
  const std::vector<std::string> patterns = rollwise::ParseMaskPatterns(listing);
  size_t lines = 1;
  for (const char c : listing) lines += c == '\n' ? 1 : 0;
  FUZZ_CHECK(patterns.size() <= lines);
  // Refs whose parts come from the listing too, so that patterns can match.
  std::vector<rollwise::InstalledRef> refs = {{false, "org.test.Hello", "x86_64", "stable", {}},
                                              {true, "org.test.Platform", "x86_64", "24.08", {}}};
  for (size_t i = 0; i < patterns.size() && i < 4; ++i) {
    std::string plain;
    for (const char c : patterns[i]) plain += c == '*' ? 'x' : c;
    std::vector<std::string> parts = partsOf(plain);
    parts.resize(3);
    refs.push_back({i % 2 == 1, parts[0], parts[1], parts[2], {}});
  }
  for (const std::string& pattern : patterns) {
    FUZZ_CHECK(!pattern.empty() && pattern.find('\n') == std::string::npos);
    FUZZ_CHECK(std::string(" \t\r").find(pattern.front()) == std::string::npos);
    FUZZ_CHECK(std::string(" \t\r").find(pattern.back()) == std::string::npos);
    if (pattern.size() > 64) continue;  // the model's table grows with the square
    for (const rollwise::InstalledRef& ref : refs)
      FUZZ_CHECK(rollwise::MaskCovers(pattern, ref) == coversModel(pattern, ref));
  }
  for (const rollwise::Installation& in :
       {rollwise::Installation{rollwise::Installation::Kind::User, ""},
        rollwise::Installation{rollwise::Installation::Kind::Named, patterns.empty() ? "x" : patterns.front()}}) {
    const std::string advice = rollwise::MaskRemoval(patterns, in);
    FUZZ_CHECK(!holdsControl(advice));
    const std::optional<std::string> command = rollwise::MaskRemovalCommand(patterns, in);
    if (command) FUZZ_CHECK(advice.find(*command) != std::string::npos);
  }
}

// The text as the answer to the question for the whole commit whose start
// the header showed: the shown part its first bytes, up to eight.
void readAsWholeCommit(std::string_view answer) {
  const std::string_view shown = answer.substr(0, std::min<size_t>(8, answer.size()));
  const std::optional<std::string_view> whole = rollwise::WholeCommitIn(answer, shown);
  if (!whole) return;
  FUZZ_CHECK(whole->size() > shown.size() && whole->substr(0, shown.size()) == shown);
  FUZZ_CHECK(whole->find_first_not_of("0123456789abcdef") == std::string_view::npos);
  FUZZ_CHECK(!holdsControl(*whole));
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
// its date the last date line in it; an entry with a bad or missing date, a
// commit or date longer than the longest, or a control byte in its commit is
// dropped; a later good entry for the same commit gives it its date.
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
    if (commit->size() > rollwise::kLongestCommit || date->size() > rollwise::kLongestDate) return;
    if (holdsControl(withoutCutMark(*commit))) return;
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
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < list.size(); ++i) {
    const rollwise::kv& entry = list[i];
    FUZZ_CHECK(seen.insert(std::string(entry.Key)).second);
    if (i > 0) {
      FUZZ_CHECK(!dates::IsLater(entry.Value, list[i - 1].Value));
      if (!dates::IsLater(list[i - 1].Value, entry.Value))
        FUZZ_CHECK(model.at(std::string(list[i - 1].Key)).firstSeen < model.at(std::string(entry.Key)).firstSeen);
    }
    FUZZ_CHECK(!holdsControl(withoutCutMark(entry.Key)));

    const dates::CommitDate& date = entry.Value;
    FUZZ_CHECK(date.nanoseconds >= 0 && date.nanoseconds < 1'000'000'000);
    FUZZ_CHECK(date.offsetSeconds % 60 == 0 && date.offsetSeconds >= -90000 && date.offsetSeconds <= 90000);
    const std::optional<dates::CommitDate> printedBack =
        dates::ParseCommitDate(dates::FormatDateTime(date) + " " + offsetText(date.offsetSeconds));
    FUZZ_CHECK(printedBack.has_value());
    FUZZ_CHECK(printedBack->unixSeconds == date.unixSeconds);
    FUZZ_CHECK(printedBack->offsetSeconds == date.offsetSeconds);
  }

  readAsMaskListing(history);
  readAsWholeCommit(history);
  return 0;
}
