// SPDX-License-Identifier: MIT
// The shells that completion scripts are printed for: one table of how the
// program talks to each (its quoting, its requests, its help text), joined
// by name to the build's record of it (its script and where the installs
// put it), and the filling in of the program's name.
#include <algorithm>
#include <iterator>
#include <string>

#include "cli/completion.h"
#include "cli/completion_scripts.h"  // generated from cmake/Completion.cmake's records
#include "text/text.h"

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
  return text::ControlsMadeSpaces(program.substr(0, program.find('\n')));
}

// Where a package puts the script, for the program `program`.
std::string installed(std::string_view installPath, std::string_view program) {
  if (installPath.empty()) return {};
  std::string path = "/usr/share/" + std::string(installPath);
  replaceAll(path, "@NAME@", program);
  return path;
}

// The build's record of the shell `name`; a shell the build has no record
// of stops the compiler here.
consteval const ShellRecord* recordOf(std::string_view name) {
  for (const ShellRecord& record : kShellRecords)
    if (record.name == name) return &record;
  throw "cmake/Completion.cmake has no rollwise_shell() of this name";
}

// The help of "completion <shell>", filled from the shell's row (see
// ShellHelp) and then from its record.
constexpr std::string_view kHelp = R"HELP(Generate the autocompletion script for @NAME@ for @DESCRIPTION@.

@SETUP@To load completions in your current shell session:

    @LOAD@

To load completions for every new session@EVERY_SESSION@

With --no-descriptions the script offers the candidates without their descriptions.)HELP";

}  // namespace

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

namespace {

const Shell kShellTable[] = {
    {.record = recordOf("bash"),
     .description = "the bash shell",
     .quote = text::ShellWord,
     .help = {.load = "source <(@NAME@ completion bash)",
              .everySession = ", save the script where bash-completion\n"
                              "finds it by itself:\n"
                              "\n"
                              "    @NAME@ completion bash > ~/.local/share/bash-completion/completions/@NAME@\n"
                              "\n"
                              "A package puts it in @INSTALLED@ for every user.\n"
                              "The script is at its best with the bash-completion package installed."},
     .request = RequestNamed("__complete"),
     .requestNoDesc = RequestNamed("__completeNoDesc")},
    {.record = recordOf("zsh"),
     .description = "the zsh shell",
     .quote = text::ShellWord,
     .help = {.setup = "Completion must be enabled in zsh first; if it is not, put this in ~/.zshrc:\n"
                       "\n"
                       "    autoload -U compinit; compinit",
              .load = "source <(@NAME@ completion zsh)",
              .everySession = ", save the script as _@NAME@ in a\n"
                              "directory of $fpath, for example:\n"
                              "\n"
                              "    mkdir -p ~/.zfunc\n"
                              "    @NAME@ completion zsh > ~/.zfunc/_@NAME@\n"
                              "\n"
                              "with \"fpath=(~/.zfunc $fpath)\" in ~/.zshrc before compinit, "
                              "and start a new shell.\n"
                              "A package puts it in @INSTALLED_DEBIAN@ (Debian's)\n"
                              "or in @INSTALLED@ (Fedora's) for every user."},
     .request = RequestNamed("__complete"),
     .requestNoDesc = RequestNamed("__completeNoDesc")},
    {.record = recordOf("fish"),
     .description = "the fish shell",
     .quote = text::ShellWord,
     .help = {.load = "@NAME@ completion fish | source",
              .everySession = ":\n"
                              "\n"
                              "    @NAME@ completion fish > ~/.config/fish/completions/@NAME@.fish\n"
                              "\n"
                              "and start a new shell. A package puts it in\n"
                              "@INSTALLED@ for every user."},
     .request = RequestNamed("__complete"),
     .requestNoDesc = RequestNamed("__completeNoDesc")},
    {.record = recordOf("powershell"),
     .description = "powershell",
     .quote = PowerShellString,
     .help = {.load = "@NAME@ completion powershell | Out-String | Invoke-Expression",
              .everySession = ", add the line above to your\n"
                              "PowerShell profile ($PROFILE)."},
     .request = RequestNamed("__completePowerShell"),
     .requestNoDesc = RequestNamed("__completePowerShellNoDesc")},
};
static_assert(std::size(kShellTable) == std::size(kShellRecords),
              "each rollwise_shell() of cmake/Completion.cmake needs its row in kShellTable");

}  // namespace

const std::span<const Shell> kShells = kShellTable;

std::string CompletionScript(const Shell& shell, std::string_view program, bool descriptions) {
  std::string text(shell.record->script);
  replaceAll(text, "@WORD@", shell.quote(program));
  replaceAll(text, "@ID@", identifier(program));
  replaceAll(text, "@REQUEST@", (descriptions ? shell.request : shell.requestNoDesc)->name);
  replaceAll(text, "@END@", kAnswerEnd);
  replaceAll(text, "@NAME@", nameInText(program));
  return text;
}

std::string CompletionHelp(const Shell& shell, std::string_view program) {
  const ShellHelp& help = shell.help;
  std::string text(kHelp);
  replaceAll(text, "@DESCRIPTION@", shell.description);
  replaceAll(text, "@SETUP@", help.setup.empty() ? std::string() : std::string(help.setup) + "\n\n");
  replaceAll(text, "@LOAD@", help.load);
  replaceAll(text, "@EVERY_SESSION@", help.everySession);
  replaceAll(text, "@INSTALLED_DEBIAN@", installed(shell.record->debianInstallPath, program));
  replaceAll(text, "@INSTALLED@", installed(shell.record->installPath, program));
  replaceAll(text, "@NAME@", program);
  return text;
}

}  // namespace cli::internal
