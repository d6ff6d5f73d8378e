// SPDX-License-Identifier: MIT
// Refs as flatpak names them, and the masks that cover them.
#include "cmd/ref.h"

#include <algorithm>

#include "cmd/lines.h"

namespace rollwise {
namespace {

constexpr std::string_view kAppPrefix = "app/";
constexpr std::string_view kRuntimePrefix = "runtime/";

// The parts of `text` between its slashes, empty ones included.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// An installation as flatpak's list names it.
std::optional<Installation> installationNamed(std::string_view label) {
  if (label == "system") return Installation{Installation::Kind::System, ""};
  if (label == "user") return Installation{Installation::Kind::User, ""};
  constexpr std::string_view kNamedPrefix = "system (";
  if (label.size() > kNamedPrefix.size() + 1 && label.starts_with(kNamedPrefix) && label.ends_with(')'))
    return Installation{Installation::Kind::Named,
                        std::string(label.substr(kNamedPrefix.size(), label.size() - kNamedPrefix.size() - 1))};
  return std::nullopt;
}

bool namesRuntime(std::string_view options) {
  const std::vector<std::string_view> names = splitAt(options, ',');
  return std::find(names.begin(), names.end(), "runtime") != names.end();
}

// A part of a mask pattern against a part of a ref: `*` matches any run of
// characters, everything else itself. A pattern is whatever a mask was set
// with, so the match takes at most the pattern's length times the text's,
// however many stars it holds: on a mismatch only the last star seen takes
// one more character, since whatever an earlier star could take instead, the
// last one can take as well.
bool globMatches(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  std::optional<size_t> star;  // the last star seen in the pattern
  size_t starTook = 0;         // where in the text the part after it starts
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starTook = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star) {
      p = *star + 1;
      t = ++starTook;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Takes "app/" or "runtime/" off the front of `word`, saying which it was.
RefName::Kind takeKind(std::string_view& word) {
  if (word.starts_with(kAppPrefix)) {
    word.remove_prefix(kAppPrefix.size());
    return RefName::Kind::App;
  }
  if (word.starts_with(kRuntimePrefix)) {
    word.remove_prefix(kRuntimePrefix.size());
    return RefName::Kind::Runtime;
  }
  return RefName::Kind::Any;
}

bool kindFits(RefName::Kind kind, const InstalledRef& ref) {
  return kind == RefName::Kind::Any || (kind == RefName::Kind::Runtime) == ref.runtime;
}

}  // namespace

std::optional<RefName> ParseRefName(std::string_view word) {
  RefName name;
  name.kind = takeKind(word);
  const std::vector<std::string_view> parts = splitAt(word, '/');
  if (parts.size() > 3 || parts[0].empty()) return std::nullopt;
  name.id = parts[0];
  if (parts.size() > 1) name.arch = parts[1];
  if (parts.size() > 2) name.branch = parts[2];
  return name;
}

std::vector<InstalledRef> ParseInstalledRefs(std::string_view listing) {
  std::vector<InstalledRef> refs;
  ForEachLine(listing, [&](std::string_view line) {
    const std::vector<std::string_view> columns = splitAt(line, '\t');
    if (columns.size() < 2) return;
    const std::vector<std::string_view> ref = splitAt(TrimmedAnswer(columns[0]), '/');
    const std::optional<Installation> installation = installationNamed(TrimmedAnswer(columns[1]));
    if (ref.size() != 3 || ref[0].empty() || !installation) return;
    const bool runtime = columns.size() > 2 && namesRuntime(TrimmedAnswer(columns[2]));
    refs.push_back({runtime, std::string(ref[0]), std::string(ref[1]), std::string(ref[2]), *installation});
  });
  return refs;
}

std::vector<InstalledRef> RefsNamed(const RefName& name, const std::vector<InstalledRef>& installed) {
  std::vector<InstalledRef> named;
  std::copy_if(installed.begin(), installed.end(), std::back_inserter(named), [&](const InstalledRef& ref) {
    return kindFits(name.kind, ref) && ref.id == name.id && (name.arch.empty() || ref.arch == name.arch) &&
           (name.branch.empty() || ref.branch == name.branch);
  });
  return named;
}

std::vector<Installation> InstallationsOf(const std::vector<InstalledRef>& refs) {
  std::vector<Installation> installations;
  for (const InstalledRef& ref : refs)
    if (std::find(installations.begin(), installations.end(), ref.installation) == installations.end())
      installations.push_back(ref.installation);
  return installations;
}

bool MaskCovers(std::string_view pattern, const InstalledRef& ref) {
  const RefName::Kind kind = takeKind(pattern);
  const std::vector<std::string_view> parts = splitAt(pattern, '/');
  if (!kindFits(kind, ref) || parts.size() > 3 || !globMatches(parts[0], ref.id)) return false;
  if (parts.size() > 1 && !parts[1].empty() && !globMatches(parts[1], ref.arch)) return false;
  return parts.size() < 3 || globMatches(parts[2], ref.branch);
}

std::vector<std::string> ParseMaskPatterns(std::string_view listing) {
  std::vector<std::string> patterns;
  ForEachLine(listing, [&](std::string_view line) {
    if (const std::string_view pattern = TrimmedAnswer(line); !pattern.empty()) patterns.emplace_back(pattern);
  });
  return patterns;
}

std::string MaskPatternFor(std::string_view word) {
  while (word.ends_with('/')) word.remove_suffix(1);
  return std::string(word);
}

}  // namespace rollwise
