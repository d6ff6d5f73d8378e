// SPDX-License-Identifier: MIT
// Completion of both commands' words: the installed refs for the
// identifier, the history's commits for -v. Never reports, never ends the
// process but at the request's limit, offering nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace rollwise {

// Completion of the application-identifier position: the installed apps and
// runtimes, each in a word that names it alone, or nothing when flatpak
// cannot say.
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
