// SPDX-License-Identifier: MIT
// Execute: dispatch of one run, and the commands that every program of this
// framework offers (help, completion and the hidden completion request).
#include "cli/command.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "cli/completion.h"
#include "cli/internal.h"
#include "output/output.h"

namespace cli {
namespace {

using internal::CommandPath;

// Standard output carries help and scripts; a reader that went away must
// not turn into a successful exit.
int writeToStdout(const std::string& text) {
  // The message is composed before the second write, because that call could overwrite errno. The
  // result of the second write is ignored: the status is 1 whether or not the message gets out.
  if (output::WriteAll(STDOUT_FILENO, text)) return 0;
  const std::string error = "Error: " + std::string(output::kStdoutRefused) + std::strerror(errno) + "\n";
  output::WriteAll(STDERR_FILENO, error);
  return 1;
}

int reportCommandLineError(const CommandPath& path, const std::vector<Flag>& flags,
                           const std::string& message) {
  output::WriteAll(STDERR_FILENO,
                   "Error: " + message + "\n" + internal::UsageText(path, flags) + "\n");
  return 1;
}

// The help option is bound to nullptr because the text needs only its name and description;
// nothing is parsed here.
int printHelp(const CommandPath& path) {
  return writeToStdout(internal::HelpText(path, internal::FlagsWithHelp(*path.back(), nullptr)));
}

}  // namespace

namespace internal {

// The commands the framework adds under the root, and the hidden requests.
// Their handlers point into this and at the root, so it never moves.
struct BuiltIns {
  // Shared by the script commands of all shells. One switch is enough, since Execute builds a Tree
  // for a single run and calls one handler.
  bool noDescriptions = false;
  // Handlers return nothing, so the built-in ones leave their exit status here for Execute to read
  // after the call.
  int status = 0;
  Command help;
  std::vector<Command> shells;
  Command completion;
  std::vector<Command> requests;

  explicit BuiltIns(const Command& root);
  BuiltIns(const BuiltIns&) = delete;
  BuiltIns& operator=(const BuiltIns&) = delete;

  Command shellCommand(const Shell& shell, const Command& root);
  Command requestCommand(const Request& request, const Command& root);
};

BuiltIns::BuiltIns(const Command& root)
    : help{.name = "help",
           .usageArgs = "[command]",
           .shortDescription = "Help about any command",
           .longDescription = "Help provides help for any command in the application.\nSimply type " +
                              root.name + " help [path to command] for full details.",
           .run = [this, &root](const Command&, const std::vector<std::string>& args) {
             // Only the path is used: leftover words that name no command are not an error, and
             // the help printed is that of the last command in the path.
             status = printHelp(FindCommand(root, args).path);
           }},
      completion{.name = "completion",
                 .shortDescription = "Generate the autocompletion script for the specified shell",
                 .longDescription = "Generate the autocompletion script for " + root.name +
                                    " for the specified shell.\nSee each sub-command's help for details "
                                    "on how to use the generated script."} {
  for (const Shell& shell : kShells) shells.push_back(shellCommand(shell, root));
  // The pointers are taken in a second loop, after the last push_back. Growing shells later could
  // move its elements and leave these pointers dangling.
  for (const Command& shell : shells) completion.subcommands.push_back(&shell);
  for (const Request& request : kRequests) requests.push_back(requestCommand(request, root));
}

Command BuiltIns::shellCommand(const Shell& shell, const Command& root) {
  return {
      .name = std::string(shell.record->name),
      .shortDescription = "Generate the autocompletion script for " + std::string(shell.description),
      .longDescription = CompletionHelp(shell, root.name),
      .positionalCount = 0,
      .run = [this, &root, &shell](const Command&, const std::vector<std::string>&) {
        // noDescriptions is read when the handler runs, after Decide has parsed the option into
        // it. Capturing its value while the command is being built would fix it at false.
        status = writeToStdout(CompletionScript(shell, root.name, !noDescriptions));
      },
      .flags = {{.name = "no-descriptions",
                 .kind = FlagKind::Switch,
                 .description = "disable completion descriptions",
                 .switchValue = &noDescriptions}},
  };
}

// Raw arguments let a half-typed line, with options that are unknown or still lack a value, reach
// CompletionAnswer; ordinary parsing would reject it as a command-line error.
Command BuiltIns::requestCommand(const Request& request, const Command& root) {
  return {
      .name = std::string(request.name),
      .usageArgs = "[command-line]",
      .run = [this, &root, &request](const Command&, const std::vector<std::string>& args) {
        status = writeToStdout(CompletionAnswer(root, args, request));
      },
      .hidden = true,
      .rawArgs = true,
  };
}

// root_ is the tree's own copy, so adding help and completion leaves the program's command as it
// was. It has to be initialised before builtIns_, whose constructor reads its name and whose
// handlers keep a reference to it. The requests are not added to the root; request() looks them up
// instead.
Tree::Tree(const Command& programRoot)
    : root_(programRoot), builtIns_(std::make_unique<BuiltIns>(root_)) {
  root_.subcommands.push_back(&builtIns_->help);
  root_.subcommands.push_back(&builtIns_->completion);
}

// Defined here because destroying the unique_ptr needs the complete BuiltIns, and that type is
// defined in this file.
Tree::~Tree() = default;

int Tree::builtInStatus() const { return builtIns_->status; }

const Command* Tree::request(std::string_view name) const {
  for (const Command& command : builtIns_->requests)
    if (command.name == name) return &command;
  return nullptr;
}

// Comparing addresses as well as names keeps a program's own command of the same name from passing
// as a request.
bool Tree::isCompletionRequest(const Command* command) const {
  return command != nullptr && request(command->name) == command;
}

Decision Decide(const Tree& tree, const std::vector<std::string>& args) {
  const Command& root = tree.root();
  Decision decision;
  // A request is a request only as the first word, so that it can never
  // take the place of an argument in any other run; it gets the rest of the
  // line as it stands.
  if (const Command* request = args.empty() ? nullptr : tree.request(args.front())) {
    decision.kind = Decision::Kind::Run;
    decision.path = {&root, request};
    decision.args.assign(args.begin() + 1, args.end());
    return decision;
  }

  Found found = FindCommand(root, args);
  decision.path = std::move(found.path);
  const Command& command = *decision.path.back();
  if (command.rawArgs) {
    decision.kind = Decision::Kind::Run;
    decision.args = std::move(found.args);
    return decision;
  }

  bool helpRequested = false;
  const Parsed parsed = ParseFlags(FlagsWithHelp(command, &helpRequested), found.args);
  // The order of these checks decides which outcome wins: an option error beats a help request,
  // and help beats a wrong positional count. So "completion bash extra --help" prints help, while
  // "completion bash extra" fails with "accepts 0 arg(s), received 1".
  if (parsed.error) {
    decision.kind = Decision::Kind::Error;
    decision.error = *parsed.error;
    return decision;
  }
  if (helpRequested || !command.run) {
    decision.kind = Decision::Kind::Help;
    return decision;
  }

  const auto received = static_cast<int>(parsed.positionals.size());
  if (command.positionalCount >= 0 && received != command.positionalCount) {
    decision.kind = Decision::Kind::Error;
    decision.error = "accepts " + std::to_string(command.positionalCount) + " arg(s), received " +
                     std::to_string(received);
    return decision;
  }
  decision.kind = Decision::Kind::Run;
  decision.args = parsed.positionals;
  return decision;
}

}  // namespace internal

int Execute(const Command& programRoot, const std::vector<std::string>& args) {
  // The decision's path points at commands that belong to the tree, so the tree has to outlive the
  // decision.
  internal::Tree tree(programRoot);
  const internal::Decision decision = internal::Decide(tree, args);
  const Command& command = *decision.path.back();
  switch (decision.kind) {
    case internal::Decision::Kind::Error:
      return reportCommandLineError(decision.path, internal::FlagsWithHelp(command, nullptr),
                                    decision.error);
    case internal::Decision::Kind::Help:
      return printHelp(decision.path);
    case internal::Decision::Kind::Run:
      break;
  }
  command.run(command, decision.args);
  // Still 0 unless a built-in handler has set it; a program's own handler does not touch it.
  return tree.builtInStatus();
}

}  // namespace cli
