// SPDX-License-Identifier: MIT
// Usage and help text, computed from the command tree.
#include <algorithm>

#include "cli/internal.h"

namespace cli::internal {
namespace {

// Builds usage and help text as one string and prints nothing. HelpText puts the description on
// top and leaves the rest to UsageText, which writes use lines, subcommands, flags and a closing
// hint in that order, dropping sections that have nothing to show. The path must hold at least one
// command, since its last entry is the one described. Sorting is done on copies, so the tree and
// the caller's flags keep their order.
constexpr size_t kMinimumNamePadding = 11;

std::string withoutTrailingSpaces(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string flagLeftColumn(const Flag& flag) {
  // Six spaces stand in for "  -x, ", so long names line up with or without a shorthand.
  std::string left = flag.shorthand != '\0' ? std::string("  -") + flag.shorthand + ", --"
                                            : std::string("      --");
  left += flag.name;
  if (flag.kind == FlagKind::Text) left += " string";
  return left;
}

std::string flagLines(std::vector<Flag> flags) {
  std::sort(flags.begin(), flags.end(), [](const Flag& a, const Flag& b) { return a.name < b.name; });
  size_t width = 0;
  for (const Flag& flag : flags) width = std::max(width, flagLeftColumn(flag).size());
  std::string lines;
  for (const Flag& flag : flags) {
    std::string left = flagLeftColumn(flag);
    // Descriptions start three spaces past the widest left column: "  -h, --help" is 12 bytes, so
    // on its own it is padded to 15.
    left.resize(width + 3, ' ');
    lines += withoutTrailingSpaces(left + flag.description) + '\n';
  }
  return lines;
}

}  // namespace

std::vector<const Command*> VisibleSubcommands(const Command& command) {
  std::vector<const Command*> visible;
  for (const Command* sub : command.subcommands)
    if (!sub->hidden) visible.push_back(sub);
  // Compares names, because sorting the bare pointers would order them by address.
  std::sort(visible.begin(), visible.end(),
            [](const Command* a, const Command* b) { return a->name < b->name; });
  return visible;
}

std::string CommandPathText(const CommandPath& path) {
  std::string text;
  for (const Command* command : path) text += (text.empty() ? "" : " ") + command->name;
  return text;
}

std::string UsageText(const CommandPath& path, const std::vector<Flag>& flags) {
  const Command& command = *path.back();
  const std::string commandPath = CommandPathText(path);
  const std::vector<const Command*> subcommands = VisibleSubcommands(command);

  std::string text = "Usage:";
  // A command without a handler gets no use line; one with a handler shows "[flags]" even when
  // `flags` is empty.
  if (command.run) {
    std::string useLine = commandPath;
    if (!command.usageArgs.empty()) useLine += " " + command.usageArgs;
    text += "\n  " + useLine + " [flags]";
  }
  if (!subcommands.empty()) {
    text += "\n  " + commandPath + " [command]";
    size_t padding = kMinimumNamePadding;
    // A name longer than 11 bytes widens the column for all; otherwise "build" is padded to 11 and
    // descriptions start at offset 14.
    for (const Command* sub : subcommands) padding = std::max(padding, sub->name.size());
    text += "\n\nAvailable Commands:";
    for (const Command* sub : subcommands) {
      std::string name = sub->name;
      name.resize(padding, ' ');
      text += '\n';
      text += withoutTrailingSpaces("  " + name + " " + sub->shortDescription);
    }
  }
  // The sections above end without a newline, so both branches have to finish the line.
  if (!flags.empty()) text += "\n\nFlags:\n" + flagLines(flags);
  else text += "\n";
  if (!subcommands.empty())
    text += "\nUse \"" + commandPath + " [command] --help\" for more information about a command.\n";
  return text;
}

std::string HelpText(const CommandPath& path, const std::vector<Flag>& flags) {
  const Command& command = *path.back();
  const std::string& about =
      command.longDescription.empty() ? command.shortDescription : command.longDescription;
  std::string text;
  if (!about.empty()) text = about + "\n\n";
  return text + UsageText(path, flags);
}

}  // namespace cli::internal
