// Pieces of the command-line framework shared between its own files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cli::internal {

// The commands from the root down to the one the arguments name.
using CommandPath = std::vector<const Command*>;

struct Found {
  CommandPath path;
  std::vector<std::string> args;  // the arguments without the command names
};

// Walks down the tree as far as the arguments name subcommands.
Found FindCommand(const Command& root, std::vector<std::string> args);

// The index of the word that may name a subcommand of `command`, if any.
std::optional<size_t> FirstCommandWord(const std::vector<std::string>& args, const Command& command);

const Command* SubcommandNamed(const Command& command, std::string_view name);

struct Parsed {
  std::vector<std::string> positionals;
  std::string error;  // empty when every option word was good
  bool dashDash = false;  // a "--" ended the options
};

// Applies every option word to its bound variable, in order, and stops at
// the first bad one.
Parsed ParseFlags(const std::vector<Flag>& flags, const std::vector<std::string>& args);

// The command's own flags with the help option that every command has.
std::vector<Flag> FlagsWithHelp(const Command& command, bool* helpRequested);

std::string CommandPathText(const CommandPath& path);
std::string UsageText(const CommandPath& path, const std::vector<Flag>& flags);
std::string HelpText(const CommandPath& path, const std::vector<Flag>& flags);

// Go-style quoting, as the error texts show values: "text" and 'c'.
std::string QuoteText(std::string_view text);
std::string QuoteByte(unsigned char c);

// Accepted spellings of a switch's value.
std::optional<bool> ParseBool(std::string_view text);

}  // namespace cli::internal
