// Any text as flatpak's history: ParseHistory, then sortByKeys, and
// NewestFirst, the listing's own road to the same list.
//
// The map is compared with a second reading written line by line (the
// scanner reads the text as one run of bytes, so the two share no code),
// NewestFirst with the map, entry by entry, and the list is checked for
// what its readers rely on: newest first, each identifier once, each
// identifier the rest of a "Commit: " line of the text, each date one that
// a "Date: " line gave and that prints back.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cmd/getVersions.h"
#include "dates/commit_date.h"
#include "fuzz/check.h"

namespace {

bool sameDate(const dates::CommitDate& a, const dates::CommitDate& b) {
  return a.unixSeconds == b.unixSeconds && a.nanoseconds == b.nanoseconds &&
         a.offsetSeconds == b.offsetSeconds;
}

// The rest of the line after the label's first place in it, if any.
std::optional<std::string_view> afterLabel(std::string_view line, std::string_view label) {
  const size_t at = line.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  return line.substr(at + label.size());
}

// The history as the documentation of ParseHistory tells it: every line's
// "Commit: " capture and every line's "Date: " capture, paired by position;
// a later pair for the same commit wins, a pair with a bad date is dropped.
rollwise::VersionMap modelOf(std::string_view history) {
  std::vector<std::string_view> commits;
  std::vector<std::string_view> dateTexts;
  for (size_t start = 0; start <= history.size();) {
    const size_t newline = history.find('\n', start);
    const size_t end = newline == std::string_view::npos ? history.size() : newline;
    const std::string_view line = history.substr(start, end - start);
    if (const auto commit = afterLabel(line, "Commit: ")) commits.push_back(*commit);
    if (const auto date = afterLabel(line, "Date: ")) dateTexts.push_back(*date);
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  rollwise::VersionMap model;
  for (size_t i = 0; i < commits.size() && i < dateTexts.size(); ++i)
    if (const auto date = dates::ParseCommitDate(dateTexts[i])) model[std::string(commits[i])] = *date;
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view history(reinterpret_cast<const char*>(data), size);
  const rollwise::VersionMap versions = rollwise::ParseHistory(history);
  const std::vector<rollwise::kv> list = rollwise::sortByKeys(versions);

  const rollwise::VersionMap model = modelOf(history);
  FUZZ_CHECK(versions.size() == model.size());
  for (const auto& [commit, date] : model) {
    const auto found = versions.find(commit);
    FUZZ_CHECK(found != versions.end());
    FUZZ_CHECK(sameDate(found->second, date));
  }

  FUZZ_CHECK(list.size() == versions.size());
  const std::vector<rollwise::HistoryEntry> listed = rollwise::NewestFirst(history);
  FUZZ_CHECK(listed.size() == list.size());
  std::unordered_set<std::string_view> listedOnce;
  for (size_t i = 0; i < listed.size(); ++i) {
    FUZZ_CHECK(listedOnce.insert(listed[i].commit).second);
    // Entries of one instant may stand in either order among themselves, but
    // each is the map's own entry, and the list is newest first.
    const auto inMap = versions.find(std::string(listed[i].commit));
    FUZZ_CHECK(inMap != versions.end());
    FUZZ_CHECK(sameDate(listed[i].date, inMap->second));
    if (i > 0) FUZZ_CHECK(!dates::IsLater(listed[i].date, listed[i - 1].date));
    // A view into the history text, which the listing prints from.
    FUZZ_CHECK(listed[i].commit.empty() || (listed[i].commit.data() >= history.data() &&
                                            listed[i].commit.data() + listed[i].commit.size() <=
                                                history.data() + history.size()));
  }

  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < list.size(); ++i) {
    const rollwise::kv& entry = list[i];
    FUZZ_CHECK(seen.insert(entry.Key).second);
    if (i > 0) FUZZ_CHECK(!dates::IsLater(entry.Value, list[i - 1].Value));

    FUZZ_CHECK(entry.Key.find('\n') == std::string::npos);
    const std::string labelled = "Commit: " + entry.Key;
    bool wholeRest = false;
    for (size_t at = history.find(labelled); at != std::string_view::npos && !wholeRest;
         at = history.find(labelled, at + 1)) {
      const size_t end = at + labelled.size();
      wholeRest = end == history.size() || history[end] == '\n';
    }
    FUZZ_CHECK(wholeRest);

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
