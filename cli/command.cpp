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
  if (output::WriteAll(STDOUT_FILENO, text)) return 0;
  const std::string error = std::string("Error: cannot write to standard output: ") +
                            std::strerror(errno) + "\n";
  output::WriteAll(STDERR_FILENO, error);
  return 1;
}

int reportCommandLineError(const CommandPath& path, const std::vector<Flag>& flags,
                           const std::string& message) {
  output::WriteAll(STDERR_FILENO,
                   "Error: " + message + "\n" + internal::UsageText(path, flags) + "\n");
  return 1;
}

int printHelp(const CommandPath& path) {
  return writeToStdout(internal::HelpText(path, internal::FlagsWithHelp(*path.back(), nullptr)));
}

}  // namespace

namespace internal {

// The commands the framework adds under the root. They point at each other,
// so they live together and never move.
struct BuiltIns {
  Command help;
  Command completion;
  std::vector<Command> shells;
  Command completeRequest;
  Command completeRequestNoDesc;
  bool noDescriptions = false;
  int status = 0;

  explicit BuiltIns(const Command& root);
  BuiltIns(const BuiltIns&) = delete;
  BuiltIns& operator=(const BuiltIns&) = delete;
};

BuiltIns::BuiltIns(const Command& root) {
  help.name = "help";
  help.usageArgs = "[command]";
  help.shortDescription = "Help about any command";
  help.longDescription = "Help provides help for any command in the application.\nSimply type " +
                         root.name + " help [path to command] for full details.";
  help.run = [this, &root](const Command&, const std::vector<std::string>& args) {
    status = printHelp(FindCommand(root, args).path);
  };

  completion.name = "completion";
  completion.shortDescription = "Generate the autocompletion script for the specified shell";
  completion.longDescription =
      "Generate the autocompletion script for " + root.name +
      " for the specified shell.\nSee each sub-command's help for details on how to use the "
      "generated script.";
  shells.reserve(internal::kShells.size());
  for (const internal::Shell& shell : internal::kShells) {
    Command command;
    command.name = std::string(shell.name);
    command.shortDescription =
        "Generate the autocompletion script for " + std::string(shell.description);
    command.longDescription = internal::CompletionHelp(shell.name, root.name);
    command.positionalCount = 0;
    Flag noDesc;
    noDesc.name = "no-descriptions";
    noDesc.description = "disable completion descriptions";
    noDesc.switchValue = &noDescriptions;
    command.flags.push_back(std::move(noDesc));
    command.run = [this, &root, name = shell.name](const Command&, const std::vector<std::string>&) {
      status = writeToStdout(internal::CompletionScript(name, root.name, !noDescriptions));
    };
    shells.push_back(std::move(command));
  }
  for (const Command& shell : shells) completion.subcommands.push_back(&shell);

  for (Command* request : {&completeRequest, &completeRequestNoDesc}) {
    const bool descriptions = request == &completeRequest;
    request->name = std::string(descriptions ? internal::kCompleteRequest
                                             : internal::kCompleteRequestNoDesc);
    request->usageArgs = "[command-line]";
    request->hidden = true;
    request->rawArgs = true;
    request->run = [this, &root, descriptions](const Command&, const std::vector<std::string>& args) {
      status = writeToStdout(internal::CompletionAnswer(root, args, descriptions));
    };
  }
}

Tree::Tree(const Command& programRoot)
    : root_(programRoot), builtIns_(std::make_unique<BuiltIns>(root_)) {
  root_.subcommands.push_back(&builtIns_->help);
  root_.subcommands.push_back(&builtIns_->completion);
  // The request command exists only in a run that asks for it, so that it
  // can never take the place of an argument in any other run; Decide takes
  // it away again otherwise.
  root_.subcommands.push_back(&builtIns_->completeRequest);
  root_.subcommands.push_back(&builtIns_->completeRequestNoDesc);
}

Tree::~Tree() = default;

int Tree::builtInStatus() const { return builtIns_->status; }

bool Tree::isCompletionRequest(const Command* command) const {
  return command == &builtIns_->completeRequest || command == &builtIns_->completeRequestNoDesc;
}

Decision Decide(Tree& tree, const std::vector<std::string>& args) {
  Command& root = tree.root();
  Found found = FindCommand(root, args);
  const Command* selected = found.path.size() > 1 ? found.path[1] : nullptr;
  if (!tree.isCompletionRequest(selected)) {
    root.subcommands.resize(root.subcommands.size() - 2);
    found = FindCommand(root, args);
  }

  Decision decision;
  decision.path = std::move(found.path);
  const Command& command = *decision.path.back();
  if (command.rawArgs) {
    decision.kind = Decision::Kind::Run;
    decision.args = std::move(found.args);
    return decision;
  }

  bool helpRequested = false;
  const Parsed parsed = ParseFlags(FlagsWithHelp(command, &helpRequested), found.args);
  if (!parsed.error.empty()) {
    decision.kind = Decision::Kind::Error;
    decision.error = parsed.error;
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
  return tree.builtInStatus();
}

}  // namespace cli
