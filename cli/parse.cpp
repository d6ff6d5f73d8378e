// SPDX-License-Identifier: MIT
// Finding the command and parsing its options.
#include <algorithm>

#include "cli/internal.h"

namespace cli::internal {
namespace {

// Turns raw arguments into a command and its option values. FindCommand walks down the command
// tree, removing each subcommand name it matches and leaving the other words in place; it has to
// guess which words are option values. ParseFlags reads a word list against one set of flags and
// writes values through the pointers held in each Flag. Its two helpers share the `next` cursor
// with it, so an option that takes the following word also consumes it. Failures come back as
// text, and values stored before one stay stored.
bool isSwitch(const Flag* flag) { return flag != nullptr && flag->kind == FlagKind::Switch; }

std::string flagNames(const Flag& flag) {
  std::string names = "--" + flag.name;
  if (flag.shorthand != '\0') names = std::string("-") + flag.shorthand + ", " + names;
  return names;
}

// Stores a value into the flag's variable; returns the error text, if any.
std::optional<std::string> setFlag(const Flag& flag, const std::string& value) {
  if (flag.given != nullptr) *flag.given = true;
  if (flag.kind == FlagKind::Text) {
    if (flag.textValue != nullptr) *flag.textValue = value;
    return std::nullopt;
  }
  std::optional<bool> parsed = ParseBool(value);
  if (!parsed) {
    // For a switch named "help" with shorthand 'h' and the value "x" this reads: invalid argument
    // "x" for "-h, --help" flag: parsing "x": invalid syntax.
    return "invalid argument " + QuoteText(value) + " for " + QuoteText(flagNames(flag)) +
           " flag: parsing " + QuoteText(value) + ": invalid syntax";
  }
  if (flag.switchValue != nullptr) *flag.switchValue = *parsed;
  return std::nullopt;
}

// "--name", "--name=value" or "--name value"; returns the error text, if any.
std::optional<std::string> parseLong(const std::vector<Flag>& flags, const std::string& word,
                      const std::vector<std::string>& args, size_t& next) {
  std::string_view body = std::string_view(word).substr(2);
  if (body.empty() || body.front() == '-' || body.front() == '=') return "bad flag syntax: " + ShownText(word);
  const size_t equals = body.find('=');
  const std::string name(body.substr(0, equals));
  const Flag* flag = FlagNamed(flags, name);
  if (flag == nullptr) return "unknown flag: " + ShownText("--" + name);
  if (equals != std::string_view::npos) return setFlag(*flag, std::string(body.substr(equals + 1)));
  if (flag->kind == FlagKind::Switch) return setFlag(*flag, "true");
  if (next < args.size()) return setFlag(*flag, args[next++]);
  return "flag needs an argument: " + ShownText(word);
}

// "-x", a group such as "-iv value", "-vvalue" or "-v=value"; returns the
// error text, if any.
// The rest of a group of letters as the error shows it, its dash in front.
// Built piece by piece: g++ 12 at -O3 takes `"-" + std::string(rest)` for a
// copy onto itself and fails the Release build with -Wrestrict.
std::string shownGroup(std::string_view rest) {
  std::string group = "-";
  group += rest;
  return ShownText(group);
}

std::optional<std::string> parseShortGroup(const std::vector<Flag>& flags, const std::string& word,
                            const std::vector<std::string>& args, size_t& next) {
  std::string_view rest = std::string_view(word).substr(1);
  while (!rest.empty()) {
    const char letter = rest.front();
    const Flag* flag = FlagWithShorthand(flags, letter);
    if (flag == nullptr) {
      return "unknown shorthand flag: " + QuoteByte(static_cast<unsigned char>(letter)) + " in " + shownGroup(rest);
    }
    std::string value;
    if (rest.size() > 2 && rest[1] == '=') {
      value = rest.substr(2);
      rest = {};
    } else if (flag->kind == FlagKind::Switch) {
      value = "true";
      rest.remove_prefix(1);
    } else if (rest.size() > 1) {
      value = rest.substr(1);
      rest = {};
    } else if (next < args.size()) {
      value = args[next++];
      rest = {};
    } else {
      return "flag needs an argument: " + QuoteByte(static_cast<unsigned char>(letter)) + " in " + shownGroup(rest);
    }
    if (std::optional<std::string> error = setFlag(*flag, value)) return error;
  }
  return std::nullopt;
}

}  // namespace

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

const Flag* FlagNamed(const std::vector<Flag>& flags, std::string_view name) {
  for (const Flag& flag : flags)
    if (flag.name == name) return &flag;
  return nullptr;
}

const Flag* FlagWithShorthand(const std::vector<Flag>& flags, char shorthand) {
  // The '\0' test keeps a NUL byte from matching a flag that has no shorthand.
  for (const Flag& flag : flags)
    if (flag.shorthand != '\0' && flag.shorthand == shorthand) return &flag;
  return nullptr;
}

std::optional<bool> ParseBool(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(kTrue), std::end(kTrue), text) != std::end(kTrue)) return true;
  if (std::find(std::begin(kFalse), std::end(kFalse), text) != std::end(kFalse)) return false;
  return std::nullopt;
}

const Command* SubcommandNamed(const Command& command, std::string_view name) {
  // Hidden subcommands match here too, unlike in VisibleSubcommands.
  for (const Command* sub : command.subcommands)
    if (sub->name == name) return sub;
  return nullptr;
}

// Before the command is known, an option that is not a switch of the
// current command (including one it does not have, and the help option,
// which is not attached yet) is taken to carry the next word as its value.
std::optional<size_t> FirstCommandWord(const std::vector<std::string>& args,
                                       const Command& command) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") return std::nullopt;
    const bool longTakingValue = StartsWith(word, "--") && word.find('=') == std::string::npos &&
                                 !isSwitch(FlagNamed(command.flags, word.substr(2)));
    const bool shortTakingValue = word.size() == 2 && word[0] == '-' && word[1] != '=' &&
                                  !isSwitch(FlagWithShorthand(command.flags, word[1]));
    if (longTakingValue || shortTakingValue) {
      // With one word or none left, that word is the option's value and no command can follow. For
      // {"-v", "x", "build"}, with "-v" not a switch, two words remain, so "x" is skipped and
      // index 2 is returned.
      if (args.size() - i - 1 <= 1) return std::nullopt;
      ++i;
      continue;
    }
    if (StartsWith(word, "-")) continue;
    return i;
  }
  return std::nullopt;
}

Found FindCommand(const Command& root, std::vector<std::string> args) {
  Found found{{&root}, std::move(args)};
  for (;;) {
    // The search restarts at the first word each time, now judging options by the flags of the
    // command just found, so the matched name must already be gone from `found.args`.
    const std::optional<size_t> index = FirstCommandWord(found.args, *found.path.back());
    if (!index) return found;
    const Command* sub = SubcommandNamed(*found.path.back(), found.args[*index]);
    if (sub == nullptr) return found;
    // Erased by position, since an equal word earlier in the list may be an option's value.
    found.args.erase(found.args.begin() + static_cast<std::ptrdiff_t>(*index));
    found.path.push_back(sub);
  }
}

Parsed ParseFlags(const std::vector<Flag>& flags, const std::vector<std::string>& args) {
  Parsed parsed;
  size_t next = 0;
  while (next < args.size()) {
    const std::string& word = args[next++];
    if (word.size() < 2 || word[0] != '-') {
      parsed.positionals.push_back(word);  // includes a lone "-"
    } else if (word == "--") {
      parsed.positionals.insert(parsed.positionals.end(), args.begin() + static_cast<std::ptrdiff_t>(next),
                                args.end());
      parsed.dashDash = true;
      break;
    } else {
      parsed.error = word[1] == '-' ? parseLong(flags, word, args, next)
                                    : parseShortGroup(flags, word, args, next);
      if (parsed.error) break;
    }
  }
  return parsed;
}

std::vector<Flag> FlagsWithHelp(const Command& command, bool* helpRequested) {
  std::vector<Flag> flags = command.flags;
  Flag help;
  help.name = "help";
  help.shorthand = 'h';
  help.description = "help for " + command.name;
  help.switchValue = helpRequested;
  // Last in the list, so a flag of the command's own that is named "help" or uses 'h' is found
  // first by the lookups.
  flags.push_back(std::move(help));
  return flags;
}

}  // namespace cli::internal
