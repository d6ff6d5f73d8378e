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
  // commit -> its place in entries_. The nodes come from one arena, freed
  // as one, rather than from a malloc each.
  std::pmr::monotonic_buffer_resource arena;
  std::pmr::unordered_map<std::string_view, size_t> positions(&arena);
  positions.reserve(history.size() / kBytesPerEntry);
  entries_.reserve(history.size() / kBytesPerEntry);

  std::optional<std::string_view> commit;  // of the entry being read
  std::optional<std::string_view> date;    // its last date line so far
  const auto closeEntry = [&] {
    if (!commit || !date || holdsControlByte(*commit)) return;
    const std::optional<dates::CommitDate> parsed = dates::ParseCommitDate(*date);
    if (!parsed) return;
    const auto [found, added] = positions.try_emplace(*commit, entries_.size());
    if (added)
      entries_.push_back({*commit, *parsed});
    else
      entries_[found->second].Value = *parsed;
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
