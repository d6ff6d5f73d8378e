// SPDX-License-Identifier: MIT
// The flatpak bridge: the command lines rollwise runs, and how each child's
// standard streams are wired. Everything rollwise changes, it changes here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/run.h"

namespace rollwise {

// A flatpak installation that holds an application.
struct Installation {
  enum class Kind { System, User, Named };
  Kind kind = Kind::System;
  std::string name;  // Named: the installation's own name
};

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

// The application's commit history from the remote "flathub". Where
// "flathub" is configured in more than one installation, flatpak cannot
// choose one by itself and the query fails; it is then asked once more of
// the first installation that holds the application. A non-zero timeout
// bounds the whole, the second asking included.
process::Result RunHistoryQuery(const std::string& pkgName,
                                std::chrono::milliseconds timeout = std::chrono::milliseconds{0});

// The identifiers of the installed applications, one a line, of every
// installation flatpak knows. Killed after the timeout, if one is given.
process::Result RunInstalledAppsQuery(std::chrono::milliseconds timeout = std::chrono::milliseconds{0});

// The installations that hold the application, as flatpak lists them; none
// when flatpak cannot say (within the timeout, if one is given).
std::vector<Installation> InstallationsHolding(const std::string& pkgName,
                                               std::chrono::milliseconds timeout = std::chrono::milliseconds{0});

// The installations that hold `pkgName`, read off the
// "application<TAB>installation" rows of flatpak's list of installed apps.
std::vector<Installation> ParseInstallations(std::string_view listing, std::string_view pkgName);

// Updates the application to exactly that commit, on the user's terminal.
process::Result RunUpdate(const std::string& version, const std::string& pkgName);

// The commit of the application as installed now, in flatpak's choice of
// installation or in the one given.
process::Result RunInstalledCommitQuery(const std::string& pkgName,
                                        const std::optional<Installation>& in = std::nullopt);

// flatpak's one-value answers (a commit, an application a line) without the
// spaces, tabs and line end that it pads them with.
std::string_view TrimmedAnswer(std::string_view answer);

// Leaves the application out of later updates of one installation (of the
// system installation when none is given, as flatpak itself does).
process::Result RunMask(const std::string& pkgName, const std::optional<Installation>& in = std::nullopt);

// The command that lifts that mask again, for the user to run.
std::string MaskRemovalCommand(const std::string& pkgName, const std::optional<Installation>& in);

}  // namespace rollwise
