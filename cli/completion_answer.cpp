// SPDX-License-Identifier: MIT
// The answers to a completion request: what the word under the cursor can
// be, found the way a real run would parse the line.
#include <algorithm>
#include <set>

#include "cli/completion.h"
#include "cli/internal.h"
#include "text/text.h"

namespace cli::internal {
namespace {

using Candidates = std::vector<Candidate>;

// argv can never hold a NUL, so this word stands for the one under
// completion without ever being mistaken for a typed one.
const std::string kProbe(1, '\0');

// A completer belongs to the program; whatever goes wrong inside it must
// not reach the user's command line, so it simply yields nothing.
Candidates ask(const Completer& completer, const std::vector<std::string>& positionals,
               std::string_view partial) {
  if (!completer) return {};
  try {
    return completer(positionals, partial);
  } catch (...) {
    return {};
  }
}

void addSubcommands(const Command& command, Candidates& out) {
  for (const Command* sub : VisibleSubcommands(command)) out.push_back({sub->name, sub->shortDescription});
}

// Where the cursor stands on the command line, as the real parse sees it.
struct Place {
  const CommandPath& path;
  const std::vector<Flag>& flags;        // the command's, bound to nothing
  const std::vector<std::string>& args;  // the words before the cursor, without command names
  const std::vector<std::string>& positionals;  // the positional arguments among them
  const std::string& partial;                   // what has been typed of the word
};

// The word is the value of the option before it ("-v <Tab>", "--version <Tab>").
Candidates valueOfOption(const Place& at) {
  const std::string& option = at.args.back();
  const Flag* flag = StartsWith(option, "--") ? FlagNamed(at.flags, std::string_view(option).substr(2))
                                              : FlagWithShorthand(at.flags, option.back());
  if (flag == nullptr) return {};
  return ask(flag->completeValue, at.positionals, at.partial);
}

// The option's values for the word whose first `head` bytes name the
// option, each behind them.
Candidates valuesBehind(const Flag& flag, const Place& at, size_t head) {
  const std::string written = at.partial.substr(0, head);
  Candidates out;
  for (Candidate& value : ask(flag.completeValue, at.positionals, at.partial.substr(head)))
    out.push_back({written + value.value, std::move(value.description)});
  return out;
}

// The word is "--name=value": the option's values, each behind "--name=".
Candidates valueAfterEquals(const Place& at, size_t equals) {
  const Flag* flag = FlagNamed(at.flags, std::string_view(at.partial).substr(2, equals - 2));
  if (flag == nullptr || flag->kind != FlagKind::Text) return {};
  return valuesBehind(*flag, at, equals + 1);
}

// The word is a group of one-letter options whose last takes a value glued
// to it, as the parse reads one: "-vabc", "-ivabc", "-v=abc", or the value
// still empty ("-v", "-iv"). The option's values, each behind the letters.
Candidates valueInShortGroup(const Place& at) {
  for (size_t letter = 1; letter < at.partial.size(); ++letter) {
    const Flag* flag = FlagWithShorthand(at.flags, at.partial[letter]);
    const bool equals = letter + 1 < at.partial.size() && at.partial[letter + 1] == '=';
    if (flag == nullptr || (flag->kind == FlagKind::Switch && equals)) return {};
    if (flag->kind == FlagKind::Text) return valuesBehind(*flag, at, letter + 1 + (equals ? 1 : 0));
  }
  return {};
}

// The word begins with "-": the command's options, by name.
Candidates optionNames(const Place& at) {
  std::vector<Flag> flags = at.flags;
  std::sort(flags.begin(), flags.end(), [](const Flag& a, const Flag& b) { return a.name < b.name; });
  Candidates out;
  for (const Flag& flag : flags) {
    if (flag.shorthand != '\0') out.push_back({std::string("-") + flag.shorthand, flag.description});
    out.push_back({"--" + flag.name, flag.description});
  }
  return out;
}

// The word is a word of its own: a subcommand where one may stand, then the
// command's arguments (for help, the commands it can tell about).
Candidates wordOfItsOwn(const Command& root, const Place& at) {
  const Command& command = *at.path.back();
  Candidates out;
  std::vector<std::string> withPartial = at.args;
  withPartial.push_back(at.partial);
  if (FirstCommandWord(withPartial, command) == at.args.size()) addSubcommands(command, out);

  // The built-in help command takes a path of command names.
  if (at.path.size() == 2 && at.path[1] == SubcommandNamed(root, "help")) {
    const Found target = FindCommand(root, at.positionals);
    if (target.args.empty() && !target.path.back()->rawArgs) addSubcommands(*target.path.back(), out);
    return out;
  }

  const bool roomForMore = command.positionalCount < 0 ||
                           at.positionals.size() < static_cast<size_t>(command.positionalCount);
  if (command.run && roomForMore) {
    Candidates more = ask(command.completeArgs, at.positionals, at.partial);
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return out;
}

Candidates candidatesFor(const Command& root, const std::vector<std::string>& before,
                         const std::string& partial) {
  // A line that begins with a request is a request, which takes no options
  // and whose words are anything at all.
  if (!before.empty() && RequestNamed(before.front()) != nullptr) return {};
  // The words before the cursor name the command exactly as they do in a
  // real run; the word under completion can only add one more name, which
  // is what the subcommand candidates are.
  const Found found = FindCommand(root, before);
  const Command& command = *found.path.back();
  if (command.rawArgs) return {};

  // Parsing is done on copies that are bound to nothing: a completion must
  // not change the program's own state.
  std::vector<Flag> flags = FlagsWithHelp(command, nullptr);
  for (Flag& flag : flags) {
    flag.switchValue = nullptr;
    flag.textValue = nullptr;
  }

  // How the real parse would take the word under completion: as the value
  // of the option before it, or as a word of its own.
  std::vector<std::string> probed = found.args;
  probed.push_back(kProbe);
  Parsed parsed = ParseFlags(flags, probed);
  // A command line that already fails before the cursor completes to nothing.
  if (parsed.error) return {};
  const bool ownWord = !parsed.positionals.empty() && parsed.positionals.back() == kProbe;
  if (ownWord) parsed.positionals.pop_back();

  const Place at{found.path, flags, found.args, parsed.positionals, partial};
  if (!ownWord) return valueOfOption(at);
  if (!parsed.dashDash && StartsWith(partial, "-")) {
    const size_t equals = partial.find('=');
    if (StartsWith(partial, "--") && equals != std::string::npos) return valueAfterEquals(at, equals);
    Candidates out = optionNames(at);
    if (!StartsWith(partial, "--")) {
      Candidates glued = valueInShortGroup(at);
      out.insert(out.end(), std::make_move_iterator(glued.begin()), std::make_move_iterator(glued.end()));
    }
    return out;
  }
  return wordOfItsOwn(root, at);
}

// A description is shown on one line: its first line, with anything that
// could break the answer's format or the terminal made a space.
std::string oneLine(std::string_view text) {
  std::string line = text::ControlsMadeSpaces(text.substr(0, text.find('\n')));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

const Request* RequestNamed(std::string_view word) {
  for (const Request& request : kRequests)
    if (request.name == word) return &request;
  return nullptr;
}

std::string CompletionAnswer(const Command& root, const std::vector<std::string>& args,
                             const Request& request) {
  std::vector<std::string> before = args;
  std::string partial;
  if (!before.empty()) {
    partial = std::move(before.back());
    before.pop_back();
  }

  std::string answer;
  std::set<std::string> seen;
  for (const Candidate& candidate : candidatesFor(root, before, partial)) {
    const std::string& value = candidate.value;
    // A value a shell's line editor could not take back whole is left out
    // (text::IsPrintableAscii), and so is one that does not continue what
    // has been typed.
    if (value.empty() || !text::IsPrintableAscii(value)) continue;
    if (!StartsWith(value, partial) || !seen.insert(value).second) continue;
    answer += request.quote != nullptr ? request.quote(value) : value;
    if (request.descriptions) {
      const std::string note = oneLine(candidate.description);
      if (!note.empty()) answer += "\t" + note;
    }
    answer += "\n";
  }
  return answer + std::string(kAnswerEnd) + "\n";
}

}  // namespace cli::internal
