// Shell completion: the scripts that "completion <shell>" prints, and the
// answers to the hidden request command that those scripts run.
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

// The script for `shell` that completes the program `program`.
std::string CompletionScript(std::string_view shell, std::string_view program, bool descriptions);

// The answer to a completion request: `args` is the command line typed so
// far, without the program name, its last word the one being completed.
std::string CompletionAnswer(const Command& root, const std::vector<std::string>& args,
                             bool descriptions);

}  // namespace cli::internal
