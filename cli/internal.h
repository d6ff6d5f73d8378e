// SPDX-License-Identifier: MIT
// Pieces of the command-line framework shared between its own files.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "text/text.h"

namespace cli::internal {

// The commands from the root down to the one the arguments name.
using CommandPath = std::vector<const Command*>;

struct Found {
  CommandPath path;
  std::vector<std::string> args;  // the arguments without the command names
};

struct BuiltIns;  // the framework's own commands, defined where they run

// The tree that one run works on: a copy of the program's root with the
// framework's commands (help and completion) attached under it, and the
// hidden completion requests beside it, which only the first word of a
// line can name. Never copied or moved: those commands point into it.
class Tree {
 public:
  explicit Tree(const Command& programRoot);
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  const Command& root() const { return root_; }
  // What the last built-in command's handler left: 0, or 1 when its output
  // could not be written.
  int builtInStatus() const;
  // The completion request of that name, or nullptr.
  const Command* request(std::string_view name) const;
  // One of the hidden completion requests.
  bool isCompletionRequest(const Command* command) const;

 private:
  Command root_;
  std::unique_ptr<BuiltIns> builtIns_;
};

// What one run does with its command line.
struct Decision {
  enum class Kind {
    Run,    // call the handler of the command found with `args`
    Help,   // print the help of the command found
    Error,  // report `error` with the usage of the command found; status 1
  };
  Kind kind = Kind::Help;
  CommandPath path;               // from the root to the command found
  std::vector<std::string> args;  // Run: what the handler gets
  std::string error;              // Error: the message, without "Error: "
};

// Everything Execute does before it prints or runs anything: finds the
// command, applies its options to their variables, and checks the number of
// positional arguments. Leaves the tree as it is, starts no child and never
// ends the process.
Decision Decide(const Tree& tree, const std::vector<std::string>& args);

// Walks down the tree as far as the arguments name subcommands.
Found FindCommand(const Command& root, std::vector<std::string> args);

// The index of the word that may name a subcommand of `command`, if any.
std::optional<size_t> FirstCommandWord(const std::vector<std::string>& args, const Command& command);

const Command* SubcommandNamed(const Command& command, std::string_view name);

// The subcommands that help lists and completion offers, in name order.
std::vector<const Command*> VisibleSubcommands(const Command& command);

const Flag* FlagNamed(const std::vector<Flag>& flags, std::string_view name);
const Flag* FlagWithShorthand(const std::vector<Flag>& flags, char shorthand);

bool StartsWith(std::string_view text, std::string_view prefix);

struct Parsed {
  std::vector<std::string> positionals;
  std::optional<std::string> error;  // nothing when every option word was good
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

// Values as the error texts show them (text/text.h): whatever the user
// typed is shown as it is, or escaped where it would not print as itself.
using text::QuoteByte;
using text::QuoteText;
using text::ShownText;

// Accepted spellings of a switch's value.
std::optional<bool> ParseBool(std::string_view text);

}  // namespace cli::internal
