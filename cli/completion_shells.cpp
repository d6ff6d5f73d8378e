// SPDX-License-Identifier: MIT
// The shells that completion scripts are printed for: one table of what
// each needs (its script, its quoting, its help text and where a package
// installs the script), and the filling in of the program's name.
#include <algorithm>
#include <string>

#include "cli/completion.h"
#include "cli/completion_scripts.h"  // generated from cli/completion/script.*

namespace cli::internal {
namespace {

// Code points that PowerShell reads as a single quote: ' ‘ ’ ‚ ‛.
constexpr std::string_view kPowerShellSingleQuotes[] = {"'", "\u2018", "\u2019", "\u201a", "\u201b"};

// What PowerShell takes as itself anywhere in an argument to a program:
// ASCII letters and digits and a few marks. Anything else is quoted: its
// operators, quotes and wildcards, and the blanks of every script that it
// splits arguments on (U+00A0, U+2003, U+3000, ...), so that what is not
// known to be plain is never left bare.
bool isPowerShellPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("._-/+@%").find(c) != std::string_view::npos;
}

// Shells allow letters, digits and "_", "-" and "." in function names.
bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

bool isPlainWord(std::string_view word) {
  return !word.empty() && word.front() != '-' &&
         std::all_of(word.begin(), word.end(), isNameCharacter);
}

// The program's name as a function name (the name is the program's own,
// not typed).
std::string identifier(std::string_view program) {
  std::string id;
  for (char c : program) id += isNameCharacter(c) ? c : '_';
  return id;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The name as it stands in comments and help texts: one line.
std::string nameInText(std::string_view program) {
  std::string name(program.substr(0, program.find('\n')));
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return name;
}

std::string installed(const Shell& shell, std::string_view program) {
  if (shell.installPath.empty()) return {};
  std::string path = "/usr/share/" + std::string(shell.installPath);
  replaceAll(path, "@NAME@", program);
  return path;
}

constexpr std::string_view kNoDescriptions =
    "\n\nWith --no-descriptions the script offers the candidates without their descriptions.";

constexpr std::string_view kBashHelp = R"HELP(Generate the autocompletion script for @NAME@ for the bash shell.

To load completions in your current shell session:

    source <(@NAME@ completion bash)

To load completions for every new session, save the script where bash-completion
finds it by itself:

    @NAME@ completion bash > ~/.local/share/bash-completion/completions/@NAME@

A package puts it in @INSTALLED@ for every user.
The script is at its best with the bash-completion package installed.)HELP";

constexpr std::string_view kZshHelp = R"HELP(Generate the autocompletion script for @NAME@ for the zsh shell.

Completion must be enabled in zsh first; if it is not, put this in ~/.zshrc:

    autoload -U compinit; compinit

To load completions in your current shell session:

    source <(@NAME@ completion zsh)

To load completions for every new session, save the script as _@NAME@ in a
directory of $fpath, for example:

    mkdir -p ~/.zfunc
    @NAME@ completion zsh > ~/.zfunc/_@NAME@

with "fpath=(~/.zfunc $fpath)" in ~/.zshrc before compinit, and start a new shell.
A package puts it in @INSTALLED@ for every user.)HELP";

constexpr std::string_view kFishHelp = R"HELP(Generate the autocompletion script for @NAME@ for the fish shell.

To load completions in your current shell session:

    @NAME@ completion fish | source

To load completions for every new session:

    @NAME@ completion fish > ~/.config/fish/completions/@NAME@.fish

and start a new shell. A package puts it in
@INSTALLED@ for every user.)HELP";

constexpr std::string_view kPowerShellHelp = R"HELP(Generate the autocompletion script for @NAME@ for powershell.

To load completions in your current shell session:

    @NAME@ completion powershell | Out-String | Invoke-Expression

To load completions for every new session, add the line above to your
PowerShell profile ($PROFILE).)HELP";

}  // namespace

std::string ShellWord(std::string_view word) {
  if (isPlainWord(word)) return std::string(word);
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// fish's single quotes know the escapes \' and \\.
std::string FishWord(std::string_view word) {
  if (isPlainWord(word)) return std::string(word);
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// Inside PowerShell's single quotes nothing is special but the quote
// itself, in each of its forms, which is written twice.
std::string PowerShellString(std::string_view word) {
  std::string quoted = "'";
  while (!word.empty()) {
    size_t length = 1;
    for (std::string_view quote : kPowerShellSingleQuotes) {
      if (word.starts_with(quote)) {
        quoted += quote;
        length = quote.size();
        break;
      }
    }
    quoted += word.substr(0, length);
    word.remove_prefix(length);
  }
  return quoted + "'";
}

// Two of the plain marks are plain only after the start: a leading "@"
// splats a variable, and a leading "--%" stops PowerShell from parsing the
// rest of the line. A leading "-" is left as it is: a program gets it
// unchanged.
std::string PowerShellWord(std::string_view word) {
  const bool plain = !word.empty() && word.front() != '@' && !word.starts_with("--%") &&
                     std::all_of(word.begin(), word.end(), isPowerShellPlain);
  return plain ? std::string(word) : PowerShellString(word);
}

const std::vector<Shell> kShells = {
    {.name = "bash",
     .description = "the bash shell",
     .script = embedded::kBashScript,
     .quote = ShellWord,
     .help = kBashHelp,
     .installPath = ROLLWISE_BASH_COMPLETION_PATH,
     .request = RequestNamed("__complete"),
     .requestNoDesc = RequestNamed("__completeNoDesc")},
    {.name = "zsh",
     .description = "the zsh shell",
     .script = embedded::kZshScript,
     .quote = ShellWord,
     .help = kZshHelp,
     .installPath = ROLLWISE_ZSH_COMPLETION_PATH,
     .request = RequestNamed("__complete"),
     .requestNoDesc = RequestNamed("__completeNoDesc")},
    {.name = "fish",
     .description = "the fish shell",
     .script = embedded::kFishScript,
     .quote = FishWord,
     .help = kFishHelp,
     .installPath = ROLLWISE_FISH_COMPLETION_PATH,
     .request = RequestNamed("__complete"),
     .requestNoDesc = RequestNamed("__completeNoDesc")},
    {.name = "powershell",
     .description = "powershell",
     .script = embedded::kPowerShellScript,
     .quote = PowerShellString,
     .help = kPowerShellHelp,
     .installPath = "",
     .request = RequestNamed("__completePowerShell"),
     .requestNoDesc = RequestNamed("__completePowerShellNoDesc")},
};

std::string CompletionScript(const Shell& shell, std::string_view program, bool descriptions) {
  std::string text(shell.script);
  replaceAll(text, "@WORD@", shell.quote(program));
  replaceAll(text, "@ID@", identifier(program));
  replaceAll(text, "@REQUEST@", (descriptions ? shell.request : shell.requestNoDesc)->name);
  replaceAll(text, "@END@", kAnswerEnd);
  replaceAll(text, "@INSTALLED@", installed(shell, nameInText(program)));
  replaceAll(text, "@NAME@", nameInText(program));
  return text;
}

std::string CompletionHelp(const Shell& shell, std::string_view program) {
  std::string text(shell.help);
  replaceAll(text, "@INSTALLED@", installed(shell, program));
  replaceAll(text, "@NAME@", program);
  return text + std::string(kNoDescriptions);
}

}  // namespace cli::internal
