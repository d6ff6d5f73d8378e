// The flatpak bridge: the command lines rollwise runs, and how each child's
// standard streams are wired. Everything rollwise changes, it changes here.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "process/run.h"

namespace rollwise {

// The application's commit history from the remote "flathub". A non-zero
// timeout kills the query when it runs longer.
process::Result RunHistoryQuery(const std::string& pkgName,
                                std::chrono::milliseconds timeout = std::chrono::milliseconds{0});

// The identifiers of the installed applications, one a line, of every
// installation flatpak knows. Killed after the timeout, if one is given.
process::Result RunInstalledAppsQuery(std::chrono::milliseconds timeout = std::chrono::milliseconds{0});

// Updates the application to exactly that commit, on the user's terminal.
process::Result RunUpdate(const std::string& version, const std::string& pkgName);

// The commit of the application as installed now.
process::Result RunInstalledCommitQuery(const std::string& pkgName);

// flatpak's one-value answers (a commit, an application a line) without the
// spaces, tabs and line end that it pads them with.
std::string_view TrimmedAnswer(std::string_view answer);

// Leaves the application out of later updates.
process::Result RunMask(const std::string& pkgName);

}  // namespace rollwise
