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
struct RefName {
  enum class Kind { Any, App, Runtime };
  Kind kind = Kind::Any;
  std::string id;
  std::string arch;
  std::string branch;
};

// Nothing when the word is none of those forms (too many parts, no id).
std::optional<RefName> ParseRefName(std::string_view word);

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
// options name "runtime" for a runtime; other rows are passed over.
std::vector<InstalledRef> ParseInstalledRefs(std::string_view listing);

// The installed refs that the name covers, in flatpak's order.
std::vector<InstalledRef> RefsNamed(const RefName& name, const std::vector<InstalledRef>& installed);

// Each installation among the refs once, in the order they first come.
std::vector<Installation> InstallationsOf(const std::vector<InstalledRef>& refs);

// Whether a mask pattern of flatpak's ("org.test.*", "org.test.Platform//24.08",
// "runtime/org.test.Platform/x86_64/24.08") keeps the installed ref from
// updates. `*` stands for any run of characters within one part; an arch
// left out or empty is any arch, a branch left out any branch.
bool MaskCovers(std::string_view pattern, const InstalledRef& ref);

// The patterns of flatpak's listing of masks, one a line, each indented.
std::vector<std::string> ParseMaskPatterns(std::string_view listing);

// The word as a mask pattern: flatpak reads an empty last part of a pattern
// as a branch that no ref has, where the same word names any branch
// elsewhere, so trailing slashes go.
std::string MaskPatternFor(std::string_view word);

}  // namespace rollwise
