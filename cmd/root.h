// SPDX-License-Identifier: MIT
// The root command: the run state, its two options, the downgrade and the
// mask, and Execute, where every run enters.
#pragma once

#include <string>

#include "cli/command.h"

namespace rollwise {

// The run state, written by option parsing and by the root handler before
// the downgrade starts.
extern std::string PkgName;  // the application identifier
extern std::string Version;  // the commit to install; empty until given or chosen
extern bool IgnoreUpgrade;   // mask the application after the downgrade
extern bool VersionGiven;    // -v/--version was on the command line, even with an empty value

// Puts the run state back as the program starts, for a process that
// decides more than one command line.
void ResetRunState();

extern const cli::Command rootCmd;

// Runs the command tree over the program's arguments; a rejected command
// line ends the process with status 1.
void Execute(int argc, char* argv[]);

}  // namespace rollwise
