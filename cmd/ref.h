// SPDX-License-Identifier: MIT
// What the user named: an application or runtime, in any of the forms that
// flatpak itself takes, and the installed refs and masks that it meets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rollwise {

// A flatpak installation.
struct Installation {
  enum class Kind { System, User, Named };
  Kind kind = Kind::System;
  std::string name;  // Named: the installation's own name

  bool operator==(const Installation&) const = default;
};

// The identifier as typed: ID, ID//BRANCH, ID/ARCH, ID/ARCH/BRANCH, or
// app/… and runtime/… in front of those. An empty arch or branch means any.
// flatpak reads no further than the branch, so trailing slashes past it
// ("ID///", "ID//BRANCH/") name the same.
struct RefName {
  enum class Kind { Any, App, Runtime };
  Kind kind = Kind::Any;
  std::string id;
  std::string arch;
  std::string branch;
};

// Nothing when the word is none of those forms (a part past the branch, no id).
std::optional<RefName> ParseRefName(std::string_view word);

// Why the word is refused before anything runs: nothing when it is one of
// the forms above. flatpak's update would drop a part past the branch
// unread, and its mask refuses the word, so neither guesses what was meant.
std::optional<std::string> RefNameRefusal(std::string_view word);

// "A", "A and B", "A, B and C".
std::string ListedInWords(const std::vector<std::string>& items);

// One row of flatpak's list of installed refs.
struct InstalledRef {
  bool runtime = false;  // a runtime or extension, not an app
  std::string id;
  std::string arch;
  std::string branch;
  Installation installation;
};

// The "ID/ARCH/BRANCH<TAB>installation<TAB>options" rows of flatpak's list,
// where the installation reads "system", "user" or "system (NAME)" and the
// options, after the installation again, name "runtime" for a runtime;
// other rows are passed over.
std::vector<InstalledRef> ParseInstalledRefs(std::string_view listing);

// The installed refs that the name covers, in flatpak's order.
std::vector<InstalledRef> RefsNamed(const RefName& name, const std::vector<InstalledRef>& installed);

// Why the word names no one ref: the refs installed under it differ in
// branch, and it names none, or differ in arch, and it names neither arch
// nor branch. The refusal names the refs and a word that picks one. Nothing
// when it is clear, or not a name at all.
std::optional<std::string> AmbiguityOf(std::string_view word, const std::vector<InstalledRef>& installed);

// Ends the process with a fatal report when the word is no ref flatpak
// names, before anything runs.
void RefuseUnreadableRef(const std::string& word);

// Ends the process with a fatal report when the word names several of the
// installed refs (when flatpak could list them) that AmbiguityOf refuses:
// flatpak would pick one of them, or fail, at a later step.
void RefuseAmbiguousRef(std::string_view word, const std::optional<std::vector<InstalledRef>>& installed);

// The ref to ask the history of a second time, of the installation of the
// first of the installed refs the word names. A name without its branch is
// ambiguous to the remote when it holds several; the installed refs say
// which one the user has, when they all have the same arch and branch, and
// the word is then that ref in full. The kind the user named stays in
// front: a runtime is asked as a runtime, and the word never begins with
// what a row of the list put there. Otherwise the word as the user typed it.
std::string RefToAskAgain(std::string_view word, const std::vector<InstalledRef>& named);

// The words completion offers for the installed refs, each once: the bare
// id where it names one ref, or else ID//BRANCH, or ID/ARCH/BRANCH where
// the arches differ; ID//BRANCH for every ref when `withBranch`.
std::vector<std::string> WordsNaming(const std::vector<InstalledRef>& installed, bool withBranch);

// Each installation among the refs once, in the order they first come.
std::vector<Installation> InstallationsOf(const std::vector<InstalledRef>& refs);

// Whether a mask pattern of flatpak's ("org.test.*", "org.test.Platform//24.08",
// "runtime/org.test.Platform/x86_64/24.08") keeps the installed ref from
// updates, as flatpak reads it: anchored and case-sensitive, `*` standing
// for any run of a ref's characters within one part, an empty part before
// a slash for any, an empty last part ("ID/", "ID/ARCH/") for the empty
// one, which holds nothing, and a part left out for any. A pattern flatpak
// refuses to set (more than three parts, "?", "[", a blank) covers nothing.
bool MaskCovers(std::string_view pattern, const InstalledRef& ref);

// The patterns of flatpak's listing of masks, one a line, each indented.
std::vector<std::string> ParseMaskPatterns(std::string_view listing);

// The word as a mask pattern: flatpak reads an empty last part of a pattern
// as a branch that no ref has, where the same word names any branch
// elsewhere, so trailing slashes go.
std::string MaskPatternFor(std::string_view word);

}  // namespace rollwise
