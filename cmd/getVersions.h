// SPDX-License-Identifier: MIT
// The get-versions command, and the version history that both commands
// read: the application's commits and their dates, newest first.
#pragma once

#include <string>

#include "cli/command.h"
#include "cmd/history.h"
#include "cmd/history_query.h"
#include "cmd/ref.h"

namespace rollwise {

extern const cli::Command getVersionsCmd;

// The history of the application, as QueryHistory reads it, beside the
// installed refs the caller has asked for already, or else its own asking.
VersionMap GetVersions(const std::string& pkgName, InstalledRefsQuery* installed = nullptr,
                       const ListedCheck& check = {});

// Prints the list to standard output, one line per commit:
// "Date: YYYY-MM-DD HH:MM:SS Version: <commit>".
void PrintVersions(const SortedVersions& list);

// The second-newest commit of the application's history: the second line of
// its listing. Empty text when there is none.
std::string GetPreviousVersion(const std::string& pkgName, InstalledRefsQuery* installed = nullptr,
                               const ListedCheck& check = {});

}  // namespace rollwise
