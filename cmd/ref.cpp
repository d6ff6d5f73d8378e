// SPDX-License-Identifier: MIT
// Refs as flatpak names them, and the masks that cover them.
#include "cmd/ref.h"

#include <algorithm>
#include <tuple>

#include "cmd/lines.h"
#include "output/output.h"
#include "text/text.h"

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

// The options column opens with the installation again, and a custom
// installation's name is free text ("system (runtimes)", even one holding a
// comma), so only what follows it is read for the marker.
bool namesRuntime(std::string_view options, std::string_view installationLabel) {
  if (options.starts_with(installationLabel)) {
    options.remove_prefix(installationLabel.size());
    if (!options.starts_with(',')) return false;
    options.remove_prefix(1);
  }
  const std::vector<std::string_view> names = splitAt(options, ',');
  return std::find(names.begin(), names.end(), "runtime") != names.end();
}

// What flatpak allows in a part of a ref, and in a mask pattern besides
// `*` and `/`: letters, digits, ".", "-" and "_" (of ASCII).
bool isRefCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// A part of a mask pattern against a part of a ref: `*` matches any run of
// characters, everything else itself. A pattern is whatever a mask was set
// with, so the match takes at most the pattern's length times the text's,
// however many stars it holds: on a mismatch only the last star seen takes
// one more character, since whatever an earlier star could take instead, the
// last one can take as well.
bool globMatches(std::string_view pattern, std::string_view text) {
  // flatpak's `*` takes only the characters of a ref, none of which any
  // other character of a pattern can be, so a part holding another
  // character matches nothing.
  if (!std::all_of(text.begin(), text.end(), isRefCharacter)) return false;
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

// The arches and branches among the refs, each pair once, in order.
using ArchAndBranch = std::pair<std::string, std::string>;
std::vector<ArchAndBranch> archesAndBranches(const std::vector<InstalledRef>& refs) {
  std::vector<ArchAndBranch> pairs(refs.size());
  std::transform(refs.begin(), refs.end(), pairs.begin(),
                 [](const InstalledRef& ref) { return ArchAndBranch{ref.arch, ref.branch}; });
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

bool archesDiffer(const std::vector<ArchAndBranch>& pairs) {
  return std::any_of(pairs.begin(), pairs.end(), [&](const ArchAndBranch& p) { return p.first != pairs.front().first; });
}

bool branchesDiffer(const std::vector<ArchAndBranch>& pairs) {
  return std::any_of(pairs.begin(), pairs.end(), [&](const ArchAndBranch& p) { return p.second != pairs.front().second; });
}

// The installed refs of one id: its arches and branches, each pair once, in
// order.
struct RefsOfOneId {
  std::string_view id;
  std::vector<ArchAndBranch> pairs;
};

// The refs grouped by id, the ids in the order the list first names them.
// A machine may list a hundred thousand refs while the shell waits for the
// words made of them, and the rows are someone else's text: sorting takes
// the same time whatever the ids are, where a hash of them could be made
// to collide.
std::vector<RefsOfOneId> refsByIdInOrder(const std::vector<InstalledRef>& refs) {
  std::vector<size_t> order(refs.size());
  for (size_t at = 0; at < order.size(); ++at) order[at] = at;
  const auto key = [&](size_t at) { return std::tie(refs[at].id, refs[at].arch, refs[at].branch); };
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return std::pair(key(a), a) < std::pair(key(b), b); });
  std::vector<std::pair<size_t, RefsOfOneId>> groups;  // each with the place of its first row
  for (size_t at = 0; at < order.size(); ++at) {
    const InstalledRef& ref = refs[order[at]];
    if (at == 0 || ref.id != refs[order[at - 1]].id) groups.push_back({order[at], {ref.id, {}}});
    std::vector<ArchAndBranch>& pairs = groups.back().second.pairs;
    if (pairs.empty() || pairs.back() != ArchAndBranch{ref.arch, ref.branch}) pairs.emplace_back(ref.arch, ref.branch);
  }
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RefsOfOneId> byId;
  byId.reserve(groups.size());
  for (auto& group : groups) byId.push_back(std::move(group.second));
  return byId;
}

// Drops every word met before, keeping the order of the first of each.
void keepFirstOfEach(std::vector<std::string>& words) {
  std::vector<size_t> order(words.size());
  for (size_t at = 0; at < order.size(); ++at) order[at] = at;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return words[a] < words[b]; });
  std::vector<bool> repeated(words.size(), false);
  for (size_t at = 1; at < order.size(); ++at) repeated[order[at]] = words[order[at]] == words[order[at - 1]];
  size_t kept = 0;
  for (size_t at = 0; at < words.size(); ++at) {
    if (repeated[at]) continue;
    if (kept != at) words[kept] = std::move(words[at]);
    ++kept;
  }
  words.resize(kept);
}

std::string withBranch(std::string_view id, const ArchAndBranch& pair) {
  return std::string(id) + "//" + pair.second;
}

std::string fullName(std::string_view id, const ArchAndBranch& pair) {
  return std::string(id) + "/" + pair.first + "/" + pair.second;
}

}  // namespace

std::optional<RefName> ParseRefName(std::string_view word) {
  RefName name;
  name.kind = takeKind(word);
  const std::vector<std::string_view> parts = splitAt(word, '/');
  const bool pastTheBranch =
      parts.size() > 3 && std::any_of(parts.begin() + 3, parts.end(), [](std::string_view part) { return !part.empty(); });
  if (pastTheBranch || parts[0].empty()) return std::nullopt;
  name.id = parts[0];
  if (parts.size() > 1) name.arch = parts[1];
  if (parts.size() > 2) name.branch = parts[2];
  return name;
}

std::optional<std::string> RefNameRefusal(std::string_view word) {
  if (ParseRefName(word)) return std::nullopt;
  // Appended piece by piece: g++ 12 at -O3 takes the temporary of a
  // literal and a string for a copy onto itself and fails with -Wrestrict.
  std::string refusal = text::QuoteText(word);
  refusal.append(
      " names no application or runtime: name it as ID, ID//BRANCH or ID/ARCH/BRANCH, "
      "with app/ or runtime/ in front if need be");
  return refusal;
}

std::string ListedInWords(const std::vector<std::string>& items) {
  std::string text;
  for (size_t at = 0; at < items.size(); ++at)
    text += (at == 0 ? "" : at + 1 == items.size() ? " and " : ", ") + items[at];
  return text;
}

std::vector<InstalledRef> ParseInstalledRefs(std::string_view listing) {
  std::vector<InstalledRef> refs;
  ForEachLine(listing, [&](std::string_view line) {
    const std::vector<std::string_view> columns = splitAt(line, '\t');
    if (columns.size() < 2) return;
    const std::vector<std::string_view> ref = splitAt(TrimmedAnswer(columns[0]), '/');
    const std::string_view label = TrimmedAnswer(columns[1]);
    const std::optional<Installation> installation = installationNamed(label);
    if (ref.size() != 3 || ref[0].empty() || !installation) return;
    const bool runtime = columns.size() > 2 && namesRuntime(TrimmedAnswer(columns[2]), label);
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

std::optional<std::string> AmbiguityOf(std::string_view word, const std::vector<InstalledRef>& installed) {
  const std::optional<RefName> name = ParseRefName(word);
  if (!name) return std::nullopt;
  const std::vector<ArchAndBranch> pairs = archesAndBranches(RefsNamed(*name, installed));
  if (pairs.size() < 2) return std::nullopt;
  // A branch alone is read in flatpak's default arch, which need not be the
  // one the user meant where both are installed: it picks no one ref either.
  const bool openBranch = name->branch.empty();
  const bool byArch = archesDiffer(pairs) && name->arch.empty();
  if (!byArch && !(branchesDiffer(pairs) && openBranch)) return std::nullopt;
  // The last names the newest of numbered branches, the likeliest meant.
  const ArchAndBranch& example = pairs.back();
  std::vector<std::string> shown(pairs.size());
  std::transform(pairs.begin(), pairs.end(), shown.begin(), [&](const ArchAndBranch& pair) {
    return text::ShownText(!byArch                 ? pair.second
                             : branchesDiffer(pairs) ? pair.first + "/" + pair.second
                                                     : pair.first);
  });
  shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
  const std::string what = !byArch ? "branch" : branchesDiffer(pairs) ? "arch and branch" : "arch";
  // A branch alone is read in flatpak's default arch, so where the arch
  // matters the word that picks one names it.
  const std::string picking =
      byArch || !name->arch.empty() ? fullName(name->id, example) : withBranch(name->id, example);
  return text::ShownText(word) + " is installed in more than one " + what + " (" + ListedInWords(shown) +
         "): name one, as in " + text::ShownText(picking);
}

void RefuseUnreadableRef(const std::string& word) {
  if (const std::optional<std::string> refusal = RefNameRefusal(word)) output::Fatal({"Error: " + *refusal});
}

void RefuseAmbiguousRef(std::string_view word, const std::optional<std::vector<InstalledRef>>& installed) {
  if (!installed) return;
  if (const std::optional<std::string> refusal = AmbiguityOf(word, *installed)) output::Fatal({"Error: " + *refusal});
}

std::string RefToAskAgain(std::string_view word, const std::vector<InstalledRef>& named) {
  const std::optional<RefName> name = ParseRefName(word);
  if (!name || !name->branch.empty() || named.empty()) return std::string(word);
  const InstalledRef& first = named.front();
  const bool oneBranch = std::all_of(named.begin(), named.end(), [&](const InstalledRef& ref) {
    return ref.arch == first.arch && ref.branch == first.branch;
  });
  if (!oneBranch) return std::string(word);
  const std::string_view kind = name->kind == RefName::Kind::App       ? kAppPrefix
                                : name->kind == RefName::Kind::Runtime ? kRuntimePrefix
                                                                       : std::string_view();
  return std::string(kind) + fullName(first.id, {first.arch, first.branch});
}

std::vector<std::string> WordsNaming(const std::vector<InstalledRef>& installed, bool withBranches) {
  std::vector<std::string> words;
  for (const RefsOfOneId& refs : refsByIdInOrder(installed)) {
    const bool byArch = archesDiffer(refs.pairs);
    for (const ArchAndBranch& pair : refs.pairs)
      words.push_back(withBranches ? withBranch(refs.id, pair)
                      : refs.pairs.size() == 1 ? std::string(refs.id)
                      : byArch ? fullName(refs.id, pair)
                               : withBranch(refs.id, pair));
  }
  keepFirstOfEach(words);
  return words;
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
  if (!kindFits(kind, ref) || pattern.empty() || !std::all_of(pattern.begin(), pattern.end(), [](char c) {
        return c == '*' || c == '/' || isRefCharacter(c);
      }))
    return false;
  const std::vector<std::string_view> parts = splitAt(pattern, '/');
  if (parts.size() > 3) return false;
  const std::string_view refParts[] = {ref.id, ref.arch, ref.branch};
  for (size_t at = 0; at < parts.size(); ++at) {
    // An empty part before a slash is any; an empty last part is itself,
    // an empty one, which no ref has ("ID/", "ID//", "ID/ARCH/").
    const bool any = parts[at].empty() && at + 1 < parts.size();
    if (!any && !globMatches(parts[at], refParts[at])) return false;
  }
  return true;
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
