// SPDX-License-Identifier: MIT
// The command-line framework: a tree of commands with one-letter and long
// options bound to variables, positional-count checks, generated usage and
// help, a help command and shell completion. Commands are plain data; the
// framework knows nothing of what they do.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct Command;

// One completion candidate; the description is shown where the shell can.
struct Candidate {
  std::string value;
  std::string description;
};

// Asked for the candidates of one word. `positionals` holds the positional
// arguments already typed before it; `partial` is what has been typed of it.
using Completer = std::function<std::vector<Candidate>(
    const std::vector<std::string>& positionals, std::string_view partial)>;

using Handler = std::function<void(const Command& command, const std::vector<std::string>& args)>;

enum class FlagKind {
  Switch,  // takes no value of its own; "--name=false" may still give one
  Text,    // takes one value
};

struct Flag {
  std::string name;       // the long name, used as "--name"
  char shorthand = '\0';  // the one-letter name, used as "-x"; '\0' for none
  FlagKind kind = FlagKind::Switch;
  std::string description;
  bool* switchValue = nullptr;       // bound variable of a Switch
  std::string* textValue = nullptr;  // bound variable of a Text flag
  bool* given = nullptr;             // set once the option is on the command line, whatever its value
  Completer completeValue;           // candidates for a Text flag's value
};

struct Command {
  std::string name;
  std::string usageArgs;  // shown after the name in the usage line, e.g. "[command]"
  std::string shortDescription;
  std::string longDescription;  // shown in the command's own help instead of the short one
  int positionalCount = -1;     // exact number of positional arguments; -1 accepts any
  Handler run;                  // empty: the command only groups others and shows its help
  std::vector<Flag> flags;
  std::vector<const Command*> subcommands;
  bool hidden = false;     // never listed in help or offered by completion
  bool rawArgs = false;    // no option parsing: every word after the name reaches the handler
  Completer completeArgs;  // candidates for positional arguments
};

// Runs the command tree over the arguments (without the program name): finds
// the command, parses its options into their variables, checks the
// positional count and calls the handler. Adds the help option to every
// command and the help, completion and hidden completion-request commands to
// the root. Returns the exit status: 0, or 1 after a command-line error.
int Execute(const Command& root, const std::vector<std::string>& args);

}  // namespace cli
