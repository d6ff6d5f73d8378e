// Shell completion: the scripts that "completion <shell>" prints, and the
// answers to the hidden request command that those scripts run.
//
// The scripts and the request command talk in this protocol: the script runs
//
//   <program> __complete WORD... CURRENT        (or __completeNoDesc)
//
// with the words typed after the program name up to the cursor, the last
// one (CURRENT, possibly empty) being the word under completion. The answer
// on standard output is one line per candidate, "VALUE" or
// "VALUE<TAB>DESCRIPTION", in the order the shell should show them, closed
// by the line ":end". The request command always exits 0; a script takes an
// answer without the closing line (a program too old to know the request,
// one that crashed) for no candidates at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cli::internal {

// The shells that a completion script can be printed for.
struct Shell {
  std::string_view name;         // the subcommand: "bash", "zsh", ...
  std::string_view description;  // "the bash shell", "powershell"
};
extern const std::vector<Shell> kShells;

// Names of the hidden request command, with and without descriptions.
constexpr std::string_view kCompleteRequest = "__complete";
constexpr std::string_view kCompleteRequestNoDesc = "__completeNoDesc";

// The line that closes every answer.
constexpr std::string_view kAnswerEnd = ":end";

// The script for `shell` that completes the program `program`.
std::string CompletionScript(std::string_view shell, std::string_view program, bool descriptions);

// The help of "completion <shell>": how to load the script.
std::string CompletionHelp(std::string_view shell, std::string_view program);

// The answer to a completion request: `args` is the command line typed so
// far, without the program name, its last word the one being completed.
std::string CompletionAnswer(const Command& root, const std::vector<std::string>& args,
                             bool descriptions);

}  // namespace cli::internal
