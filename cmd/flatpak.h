// SPDX-License-Identifier: MIT
// The flatpak bridge: the command lines rollwise runs, and how each child's
// standard streams are wired. Everything rollwise changes, it changes here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/lines.h"
#include "cmd/ref.h"
#include "process/run.h"

namespace rollwise {

// The option that points a flatpak command at the installation:
// "--system", "--user" or "--installation=NAME".
std::string InstallationOption(const Installation& installation);

// How a report names it: "the system installation", "the per-user
// installation", "the installation NAME".
std::string DescribeInstallation(const Installation& installation);

// flatpak takes any word beginning with "-" for one of its options, so such
// a word is never handed to it as an application identifier.
bool TakenForAnOption(std::string_view pkgName);

// Ends the process with a fatal report when flatpak would take the
// identifier for one of its options.
void RefuseOptionLikeIdentifier(const std::string& pkgName);

// A history query as it was last asked: of which installation, for which
// ref, and flatpak's answer.
struct HistoryQuery {
  process::Result result;
  std::optional<Installation> in;  // none: flatpak's own choice
  std::string ref;
};

// The commit history from the remote "flathub" of the ref the user named.
// Where flatpak cannot answer that (with "flathub" in more than one
// installation, or with a runtime whose remote holds several branches), it is
// asked once more, of the first installation that holds the ref, and for the
// ref in full when the refs installed all have one branch. A non-zero timeout
// bounds the whole, the second asking included.
HistoryQuery RunHistoryQuery(const std::string& word,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds{0});

// The newest commit whole, of the ref and installation that a history query
// was asked of: flatpak cuts it short in the history's header.
process::Result RunNewestCommitQuery(const HistoryQuery& asked);

// Every installed app and runtime, the locale and debug extensions among
// them, in every installation flatpak knows;
// nothing when flatpak cannot say (within the timeout, if one is given).
std::optional<std::vector<InstalledRef>> InstalledRefs(std::chrono::milliseconds timeout = std::chrono::milliseconds{0});

// The refs, apps and runtimes alike, that the word names in every
// installation flatpak knows; nothing when flatpak cannot say (within the
// timeout, if one is given).
std::optional<std::vector<InstalledRef>> InstalledRefsNamed(const std::string& word,
                                                           std::chrono::milliseconds timeout = std::chrono::milliseconds{0});

// Updates the application to exactly that commit, on the user's terminal.
process::Result RunUpdate(const std::string& version, const std::string& pkgName);

// The commit of the application as installed now, in flatpak's choice of
// installation or in the one given.
process::Result RunInstalledCommitQuery(const std::string& pkgName,
                                        const std::optional<Installation>& in = std::nullopt);

// Leaves the ref out of later updates of one installation (of the system
// installation when none is given, as flatpak itself does).
process::Result RunMask(const std::string& word, const std::optional<Installation>& in = std::nullopt);

// The mask patterns of one installation (as above), one a line; nothing
// when flatpak cannot say.
std::optional<std::vector<std::string>> MaskPatterns(const std::optional<Installation>& in);

// The command that lifts those mask patterns again, for the user to run.
std::string MaskRemovalCommand(const std::vector<std::string>& patterns, const std::optional<Installation>& in);

// The command that sets the mask rollwise sets for the word, for the user
// to run.
std::string MaskCommand(const std::string& word, const std::optional<Installation>& in);

// The command that lifts the mask rollwise sets for the word.
std::string MaskRemovalCommand(const std::string& word, const std::optional<Installation>& in);

}  // namespace rollwise
