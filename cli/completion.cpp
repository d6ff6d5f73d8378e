// Shell completion scripts and answers.
#include "cli/completion.h"

#include "cli/internal.h"

namespace cli::internal {

const std::vector<Shell> kShells = {
    {"bash", "the bash shell"},
    {"zsh", "the zsh shell"},
    {"fish", "the fish shell"},
    {"powershell", "powershell"},
};

std::string CompletionScript(std::string_view shell, std::string_view program, bool descriptions) {
  (void)descriptions;
  return "# " + std::string(shell) + " completion for " + std::string(program) + "\n";
}

std::string CompletionAnswer(const Command& root, const std::vector<std::string>& args,
                             bool descriptions) {
  (void)root;
  (void)args;
  (void)descriptions;
  return ":4\n";
}

}  // namespace cli::internal
