// SPDX-License-Identifier: MIT
// Shell completion: the scripts that "completion <shell>" prints, and the
// answers to the hidden request command that those scripts run.
//
// The scripts and the request command talk in this protocol: the script runs
//
//   <program> __complete WORD... CURRENT        (or __completeNoDesc)
//
// with the words typed after the program name up to the cursor, their
// quotes removed, the last one (CURRENT, possibly empty) being the word
// under completion. The answer on standard output is one line per
// candidate, "VALUE" or "VALUE<TAB>DESCRIPTION", in the order the shell
// should show them, closed by the line ":end". The request command always
// exits 0; a script takes an answer without the closing line (a program too
// old to know the request, one that crashed) for no candidates at all.
//
// PowerShell's script asks __completePowerShell (or ...NoDesc) instead, and
// gets each VALUE already quoted as a PowerShell argument where it needs it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cli::internal {

// How a word is written for one shell so that it stays one word and nothing
// in it is expanded or run.
using Quoting = std::string (*)(std::string_view word);

// PowerShell's quotings, each for a word of any bytes but NUL (bash, zsh
// and fish read the words of text::ShellWord alike).
std::string PowerShellWord(std::string_view word);    // a PowerShell argument, quoted where needed
std::string PowerShellString(std::string_view word);  // a PowerShell string, always quoted

// One of the hidden request commands.
struct Request {
  std::string_view name;  // "__complete", ...
  bool descriptions;      // the answer carries the candidates' descriptions
  Quoting quote;          // how each value is written, or nullptr for as it is
};
inline constexpr Request kRequests[] = {
    {"__complete", true, nullptr},
    {"__completeNoDesc", false, nullptr},
    {"__completePowerShell", true, PowerShellWord},
    {"__completePowerShellNoDesc", false, PowerShellWord},
};

// The request that `word` names, or nullptr.
const Request* RequestNamed(std::string_view word);

// The build's record of a shell (cmake/Completion.cmake), one of the
// generated kShellRecords.
struct ShellRecord {
  std::string_view name;  // the subcommand: "bash", "zsh", ...
  // Where the installs put the script, under the data folder (share/), with
  // @NAME@ still to fill in; empty for a shell without such a place.
  std::string_view installPath;
  // Where Debian's shell looks instead, for the .deb; empty where it is the
  // same place.
  std::string_view debianInstallPath;
  // The script, with @NAME@ (the program's name in comments and texts),
  // @WORD@ (the name as a command word, see Shell::quote), @ID@ (the name in
  // function names), @REQUEST@ (the request command) and @END@ (the closing
  // line of an answer) still to fill in.
  std::string_view script;
};

// What the help of "completion <shell>" says of the shell itself, in one
// template for all shells; @NAME@, @INSTALLED@ and @INSTALLED_DEBIAN@ (the
// record's paths, where a package puts the script) still to fill in.
struct ShellHelp {
  std::string_view setup;         // a paragraph on what the shell needs first, or nothing
  std::string_view load;          // the command that loads the script into the session
  std::string_view everySession;  // the rest, after "To load completions for every new session"
};

// A shell that a completion script can be printed for: its record, and how
// the program talks to it.
struct Shell {
  const ShellRecord* record;     // its name, script and install paths
  std::string_view description;  // "the bash shell", "powershell"
  Quoting quote;                 // the program's name as a word of the script
  ShellHelp help;                // how its help says to load the script
  const Request* request;        // the request the script runs
  const Request* requestNoDesc;  // ... and with --no-descriptions
};
extern const std::span<const Shell> kShells;

// The line that closes every answer.
constexpr std::string_view kAnswerEnd = ":end";

// The script for `shell` that completes the program `program`.
std::string CompletionScript(const Shell& shell, std::string_view program, bool descriptions);

// The help of "completion <shell>".
std::string CompletionHelp(const Shell& shell, std::string_view program);

// The answer to a completion request: `args` is the command line typed so
// far, without the program name, its last word the one being completed.
std::string CompletionAnswer(const Command& root, const std::vector<std::string>& args,
                             const Request& request);

}  // namespace cli::internal
