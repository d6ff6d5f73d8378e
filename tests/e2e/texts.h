// SPDX-License-Identifier: MIT
// The exact help and usage texts of rollwise's commands.
#pragma once

#include <string>

namespace texts {

// The date and time that open a fatal report, as a regular expression.
inline constexpr const char* kStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// Ends with one line feed and no blank line. It stands alone as the usage text and is also the
// tail of kRootHelp, so an edit here changes both.
inline const std::string kRootUsage =
    "Usage:\n"
    "  rollwise [flags]\n"
    "  rollwise [command]\n"
    "\n"
    "Available Commands:\n"
    "  completion   Generate the autocompletion script for the specified shell\n"
    "  get-versions Get the versions of a flatpak by package name as commit hashes.\n"
    "  help         Help about any command\n"
    "\n"
    "Flags:\n"
    "  -h, --help             help for rollwise\n"
    "  -i, --ignore-upgrage   Mark flatpak as ignored for upgrade\n"
    "  -v, --version string   Commit hash of the specific version\n"
    "\n"
    "Use \"rollwise [command] --help\" for more information about a command.\n";

// One sentence, an empty line, then the usage. The strings are joined during initialization, which
// follows the order of definition, so kRootUsage has to stay above this.
inline const std::string kRootHelp =
    "Used to downgrade flatpak applications to a previous version.\n\n" + kRootUsage;

// Kept apart from the sentence that introduces it, so that the usage can be compared without the
// help around it.
inline const std::string kGetVersionsUsage =
    "Usage:\n"
    "  rollwise get-versions [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for get-versions\n";

// Built like kRootHelp, and kGetVersionsUsage must likewise be defined first.
inline const std::string kGetVersionsHelp =
    "Get the versions of a flatpak by package name as commit hashes.\n\n" + kGetVersionsUsage;

// Written out whole, with its usage inside.
inline const std::string kHelpHelp =
    "Help provides help for any command in the application.\n"
    "Simply type rollwise help [path to command] for full details.\n"
    "\n"
    "Usage:\n"
    "  rollwise help [command] [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for help\n";

}  // namespace texts
