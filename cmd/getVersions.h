// SPDX-License-Identifier: MIT
// The get-versions command, and the version history that both commands
// query: the application's commits and their dates, newest first.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cmd/history.h"
#include "cmd/ref.h"

namespace rollwise {

extern const cli::Command getVersionsCmd;

class InstalledRefsQuery;

// What a caller refuses as soon as flatpak has listed the installed refs:
// the reason, or nothing.
using ListedCheck = std::function<std::optional<std::string>(const std::vector<InstalledRef>&)>;

// Runs the history query for the application and reads it as it comes,
// with a progress line on a terminal. A failed query, a word that names
// several installed refs, and what `check` refuses end the process with a
// fatal report, the refusals as soon as the list beside the query shows
// them. The installed refs, when they are being asked for beside it, serve
// a second asking.
VersionMap GetVersions(const std::string& pkgName, InstalledRefsQuery* installed = nullptr,
                       const ListedCheck& check = {});

// Prints the list to standard output, one line per commit:
// "Date: YYYY-MM-DD HH:MM:SS Version: <commit>".
void PrintVersions(std::span<const kv> list);

// The second-newest commit of the application's history: the second line of
// its listing. Empty text when there is none.
std::string GetPreviousVersion(const std::string& pkgName, InstalledRefsQuery* installed = nullptr,
                               const ListedCheck& check = {});

// Ends the process with a fatal report when the word is no ref flatpak
// names, before anything runs.
void RefuseUnreadableRef(const std::string& word);

// Completion of the application-identifier position: the installed apps and
// runtimes, each in a word that names it alone, or nothing when flatpak
// cannot say. Never reports, never ends the process.
std::vector<cli::Candidate> CompleteInstalledApps(const std::vector<std::string>& positionals,
                                                  std::string_view partial);

// Completion of the version option's value: the commits of the application
// named by the one positional argument, newest first, each described by its
// date; nothing when there is no such argument or the history query fails.
// The request has the history's time limit in all: should the answer not be
// out by then, the process ends with nothing offered.
std::vector<cli::Candidate> CompleteVersions(const std::vector<std::string>& positionals,
                                             std::string_view partial);

}  // namespace rollwise
