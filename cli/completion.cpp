// Shell completion scripts and answers.
#include "cli/completion.h"

#include <algorithm>
#include <set>

#include "cli/internal.h"

namespace cli::internal {

// Each entry is a name and the phrase that ends its short description, and BuiltIns makes one
// subcommand of completion from it. A shell added here also needs a branch in CompletionScript,
// which returns an empty script for a name it does not know, and in CompletionHelp, which would
// otherwise give it the PowerShell text.
const std::vector<Shell> kShells = {
    {"bash", "the bash shell"},
    {"zsh", "the zsh shell"},
    {"fish", "the fish shell"},
    {"powershell", "powershell"},
};

namespace {

// The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there, which is below
// 0x20, and accented text would count as control characters. Tab and line feed do count, and the
// answer format depends on that, since they separate its fields and lines.
bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// ---------------------------------------------------------------------------
// Answers

// argv can never hold a NUL, so this word stands for the one under
// completion without ever being mistaken for a typed one.
const std::string kProbe(1, '\0');

using Candidates = std::vector<Candidate>;

// A completer belongs to the program; whatever goes wrong inside it must
// not reach the user's command line, so it simply yields nothing.
Candidates ask(const Completer& completer, const std::vector<std::string>& positionals,
               std::string_view partial) {
  // A flag or command without a completer has no candidates; calling an empty std::function would
  // throw.
  if (!completer) return {};
  try {
    return completer(positionals, partial);
  } catch (...) {
    return {};
  }
}

// Names are added whether or not they match the word being typed; CompletionAnswer does that
// filtering for every kind of candidate.
void addSubcommands(const Command& command, Candidates& out) {
  for (const Command* sub : VisibleSubcommands(command)) out.push_back({sub->name, sub->shortDescription});
}

// The flags are taken by value so that sorting leaves the caller's order alone. They are ordered
// by long name, with the one-letter form just before its long form: -h, then --help.
void addFlags(std::vector<Flag> flags, Candidates& out) {
  std::sort(flags.begin(), flags.end(), [](const Flag& a, const Flag& b) { return a.name < b.name; });
  for (const Flag& flag : flags) {
    if (flag.shorthand != '\0') out.push_back({std::string("-") + flag.shorthand, flag.description});
    out.push_back({"--" + flag.name, flag.description});
  }
}

// The built-in help command takes a path of command names.
bool isHelpCommand(const Command& root, const CommandPath& path) {
  // A path of two is the root and one command directly under it, so a command called "help" deeper
  // in the tree is not treated as the built-in one.
  return path.size() == 2 && path[1] == SubcommandNamed(root, "help");
}

// Finds the command from the words before the cursor, then works out which role the word under the
// cursor plays: the value of the preceding option, an option (perhaps with "=value"), or a plain
// word that may be a subcommand or an argument. The result may hold candidates that do not
// continue the typed text, and duplicates; CompletionAnswer removes both.
Candidates candidatesFor(const Command& root, const std::vector<std::string>& before,
                         const std::string& partial) {
  // The words before the cursor name the command exactly as they do in a
  // real run; the word under completion can only add one more name, which
  // is what the subcommand candidates below are.
  const Found found = FindCommand(root, before);
  const Command& command = *found.path.back();
  // Such a command parses its own words, so nothing is known here about what they mean.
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
  // The probe is parsed in place of the partial word, because a half-typed "--ver" would be
  // rejected as an unknown option. If the option before it needs a value, the parser consumes the
  // probe as that value; otherwise the probe ends up as the last positional.
  probed.push_back(kProbe);
  Parsed parsed = ParseFlags(flags, probed);
  // A command line that already fails before the cursor completes to nothing.
  if (!parsed.error.empty()) return {};
  const bool ownWord = !parsed.positionals.empty() && parsed.positionals.back() == kProbe;
  // The probe has served its purpose and must not reach a completer, which expects only the
  // arguments really typed.
  if (ownWord) parsed.positionals.pop_back();
  const std::vector<std::string>& positionals = parsed.positionals;

  Candidates out;
  if (!ownWord) {
    // Something before the probe consumed it, so found.args has a last word and that word is the
    // option awaiting a value. A long option is looked up without its dashes. In a group of short
    // ones the last letter takes the value: after "-vo" the flag is the one with shorthand o.
    const std::string& option = found.args.back();
    const Flag* flag = StartsWith(option, "--") ? FlagNamed(flags, std::string_view(option).substr(2))
                                                : FlagWithShorthand(flags, option.back());
    if (flag != nullptr) out = ask(flag->completeValue, positionals, partial);
    return out;
  }

  // After a bare "--" a word with a leading dash is an ordinary argument, so no options are
  // offered for it.
  if (!parsed.dashDash && StartsWith(partial, "-")) {
    const size_t equals = partial.find('=');
    if (StartsWith(partial, "--") && equals != std::string::npos) {
      // For "--format=js" the equals sign is at index 8, so the name is the 6 characters from
      // index 2, "format", and the completer is asked about "js". A candidate "json" goes back as
      // "--format=json": the head has to be restored because CompletionAnswer keeps only values
      // that start with the whole typed word.
      const std::string name = partial.substr(2, equals - 2);
      const Flag* flag = FlagNamed(flags, name);
      // An unknown option has no completer to ask, and a switch has no values to suggest.
      if (flag == nullptr || flag->kind != FlagKind::Text) return {};
      const std::string head = partial.substr(0, equals + 1);
      for (Candidate& value : ask(flag->completeValue, positionals, partial.substr(equals + 1)))
        out.push_back({head + value.value, std::move(value.description)});
      return out;
    }
    addFlags(flags, out);
    return out;
  }

  std::vector<std::string> withPartial = found.args;
  withPartial.push_back(partial);
  // The partial word sits at index found.args.size(), so subcommands are offered only when that
  // very word would be taken as the command name. With one earlier word its index is 1; a result
  // of 0 means that the earlier word already holds the place.
  if (FirstCommandWord(withPartial, command) == found.args.size()) addSubcommands(command, out);

  if (isHelpCommand(root, found.path)) {
    // The arguments of help are resolved from the root like a real command line, so "help
    // completion" followed by a space offers the shells. A leftover word means the path is already
    // wrong, and a command that takes raw arguments is not searched for subcommands.
    const Found target = FindCommand(root, positionals);
    if (target.args.empty() && !target.path.back()->rawArgs) addSubcommands(*target.path.back(), out);
    return out;
  }

  // The sign is tested before the cast, since -1 as a size_t would be a huge limit instead of
  // standing for any number. With a count of 1 and one argument already typed, 1 < 1 is false and
  // nothing more is offered.
  const bool roomForMore = command.positionalCount < 0 ||
                           positionals.size() < static_cast<size_t>(command.positionalCount);
  // A command without a handler only shows its help, so suggesting arguments for it would be
  // pointless.
  if (command.run && roomForMore) {
    Candidates more = ask(command.completeArgs, positionals, partial);
    // Arguments come after subcommands. If both offer the same value, CompletionAnswer keeps the
    // first, so the subcommand's description is the one shown.
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return out;
}

// A description is shown on one line: its first line, with anything that
// could break the answer's format or the terminal made a space.
std::string oneLine(std::string_view text) {
  // Without a line feed find returns npos, and substr then keeps the whole text.
  text = text.substr(0, text.find('\n'));
  std::string line;
  // A tab has to go as well, because the scripts split each line of the answer at its first tab.
  for (char c : text) line += isControl(c) ? ' ' : c;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// ---------------------------------------------------------------------------
// Scripts

// The program's name as a function name: shells allow letters, digits and
// "_", "-" and "." there (and the name is the program's own, not typed).
std::string identifier(std::string_view program) {
  // Works byte by byte: "my tool" becomes "my_tool", and a character of two UTF-8 bytes becomes
  // two underscores.
  std::string id;
  for (char c : program) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    id += ok ? c : '_';
  }
  return id;
}

// A word is plain when identifier would leave it unchanged. The empty word is not plain: unquoted
// it would vanish from the command line, so the quoting functions turn it into a pair of quotes.
bool isPlainWord(std::string_view word) {
  return !word.empty() && identifier(word) == word && word.front() != '-';
}

// A word for bash and zsh, single-quoted unless it needs nothing.
std::string shellWord(std::string_view word) {
  if (isPlainWord(word)) return std::string(word);
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes in these shells, so a quote closes the string,
  // adds an escaped quote and opens the string again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A word for fish, whose single quotes know the escapes \' and \\.
std::string fishWord(std::string_view word) {
  if (isPlainWord(word)) return std::string(word);
  std::string quoted = "'";
  for (char c : word) {
    // The backslash needs escaping too, or it could combine with the character after it: it's
    // becomes 'it\'s', and a\b becomes 'a\\b'.
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// A PowerShell string literal.
std::string powershellString(std::string_view word) {
  // Quoted even when the word is plain, because the template uses it where an expression is
  // expected. A quote inside is doubled: it's becomes 'it''s'.
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the placeholder is
  // not expanded again and the loop ends. The placeholder must not be empty, since an empty string
  // is found at every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Fills a script template: @NAME@ the program's name in comments, @WORD@ the
// name as a command word, @ID@ the name in function names, @REQUEST@ the
// request command.
std::string fill(std::string text, std::string_view program, std::string_view word,
                 bool descriptions) {
  // The name is cut to one line because the templates use it in comments, where a line break would
  // end the comment and leave the rest of the name as script code.
  std::string name = oneLine(program);
  replaceAll(text, "@WORD@", word);
  replaceAll(text, "@ID@", identifier(program));
  // The choice about descriptions is written into the script as the name of the request it sends,
  // so changing it means generating the script again.
  replaceAll(text, "@REQUEST@", descriptions ? kCompleteRequest : kCompleteRequestNoDesc);
  replaceAll(text, "@NAME@", name);
  return text;
}

// bash cannot show descriptions beside its candidates, so they are folded
// into the candidates themselves, but only when bash is about to list them
// (never when it inserts one), and only when they fit the terminal.
constexpr std::string_view kBashScript = R"SCRIPT(# bash completion for @NAME@
#
# Load it into the current shell:
#   source <(@NAME@ completion bash)
# or install it as share/bash-completion/completions/@NAME@, where
# bash-completion loads it the first time @NAME@ is completed.

# Without bash-completion: bash splits "--version=abc" into "--version", "="
# and "abc" (the same for ":"); these are glued back into one word here.
__@ID@_words() {
    words=()
    local i piece glue=0
    for ((i = 0; i <= COMP_CWORD; i++)); do
        piece=${COMP_WORDS[i]}
        if ((i > 0)) && { ((glue)) || [[ $piece =~ ^[=:]+$ ]]; }; then
            words[${#words[@]}-1]+=$piece
        else
            words+=("$piece")
        fi
        glue=0
        [[ $piece =~ ^[=:]+$ ]] && glue=1
    done
    cword=$((${#words[@]} - 1))
    cur=${words[cword]}
}

__@ID@_complete() {
    COMPREPLY=()
    local cur words cword
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n =: cur words cword
    else
        __@ID@_words
    fi

    local answer
    answer=$(command @WORD@ @REQUEST@ "${words[@]:1:cword-1}" "$cur" 2>/dev/null) || return 0
    local -a lines
    mapfile -t lines <<<"$answer"
    # Only an answer with its closing line is one.
    ((${#lines[@]} > 0)) && [[ ${lines[${#lines[@]}-1]} == ":end" ]] || return 0
    unset "lines[${#lines[@]}-1]"
    ((${#lines[@]} > 0)) || return 0

    # bash replaces only what follows the last word-break character of the
    # word, so that much is cut off the front of every candidate.
    local breaks= prefix=
    [[ $COMP_WORDBREAKS == *=* ]] && breaks+="="
    [[ $COMP_WORDBREAKS == *:* ]] && breaks+=":"
    if [[ -n $breaks && $cur == *["$breaks"]* ]]; then
        prefix=${cur%"${cur##*["$breaks"]}"}
    fi

    local -a values=() notes=()
    local line width=0 described=0
    for line in "${lines[@]}"; do
        values+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then
            notes+=("${line#*$'\t'}")
            described=1
        else
            notes+=("")
        fi
    done
    values=("${values[@]#"$prefix"}")

    compopt -o nosort 2>/dev/null

    # 63 ("?"), 33 ("!") and 64 ("@") are the completion types that list.
    # Each described entry is padded to the width of the terminal, so that
    # bash lists one a line, in the answer's order.
    if ((described && ${#values[@]} > 1)) && [[ $COMP_TYPE == @(63|33|64) ]]; then
        local value columns=${COLUMNS:-80} i
        for value in "${values[@]}"; do
            ((${#value} > width)) && width=${#value}
        done
        for i in "${!values[@]}"; do
            if [[ -n ${notes[i]} ]] && ((width + 4 + ${#notes[i]} < columns)); then
                printf -v line '%-*s  (%s)' "$width" "${values[i]}" "${notes[i]}"
                printf -v line '%-*s' "$((columns - 1))" "$line"
                COMPREPLY+=("$line")
            else
                COMPREPLY+=("${values[i]}")
            fi
        done
    else
        COMPREPLY=("${values[@]}")
    fi
    return 0
}

complete -F __@ID@_complete @WORD@
)SCRIPT";

// The function sends the unquoted words before the cursor and the typed prefix, then builds two
// parallel arrays: shown is displayed and values is inserted, so each line must add to both.
// Colons are escaped in shown because _describe separates a value from its description at a colon.
// For "--name=value", compset moves the head out of the part being matched, and the same head is
// therefore cut from each value.
constexpr std::string_view kZshScript = R"SCRIPT(#compdef @WORD@
# zsh completion for @NAME@
#
# Install it as _@ID@ in a directory of $fpath (share/zsh/vendor-completions/
# on Debian) before compinit runs, or load it after compinit with:
#   source <(@NAME@ completion zsh)

_@ID@() {
    local prefix=${(Q)PREFIX} answer line value note head=
    local -a lines values shown
    answer=$(command @WORD@ @REQUEST@ "${(@Q)words[2,CURRENT-1]}" "$prefix" 2>/dev/null) || return 1
    lines=("${(@f)answer}")
    # Only an answer with its closing line is one.
    [[ ${lines[-1]} == ':end' ]] || return 1
    lines[-1]=()

    # Of a "--name=value" word only the value is completed, so that the list
    # shows the values alone.
    if [[ $prefix == -*=* ]]; then
        head=${prefix%%=*}=
        compset -P 1 '*='
    fi
    for line in "${lines[@]}"; do
        value=${line%%$'\t'*}
        [[ -n $head ]] && value=${value#$head}
        note=
        [[ $line == *$'\t'* ]] && note=${line#*$'\t'}
        values+=("$value")
        if [[ -n $note ]]; then
            shown+=("${value//:/\\:}:$note")
        else
            shown+=("${value//:/\\:}")
        fi
    done
    (( ${#values} )) || return 1
    # -V: an unsorted group, so the order of the answer is the order shown.
    _describe -V -t @ID@-arguments '@NAME@ argument' shown values
}

# Autoloaded from $fpath, this file is the body of _@ID@; sourced, it only
# registers the function.
if [[ ${funcstack[1]} == _@ID@ ]]; then
    _@ID@ "$@"
elif (( $+functions[compdef] )); then
    compdef _@ID@ @WORD@
else
    print -u2 "@NAME@ completion: compdef is missing; run 'autoload -U compinit && compinit' first"
fi
)SCRIPT";

// The call to the function is in single quotes so that fish runs it at each completion and not
// once when the script is loaded. The rules already registered for the command are erased first,
// so loading the script again does not leave old ones beside the new one.
constexpr std::string_view kFishScript = R"SCRIPT(# fish completion for @NAME@
#
# Load it into the current shell:
#   @NAME@ completion fish | source
# or install it as share/fish/vendor_completions.d/@NAME@.fish (or
# ~/.config/fish/completions/@NAME@.fish), where fish finds it by itself.

function __@ID@_complete
    command -q @WORD@; or return
    set -l words (commandline --current-process --tokenize --cut-at-cursor)
    set -e words[1]
    set -l current (commandline --current-token --cut-at-cursor)
    set -l lines (command @WORD@ @REQUEST@ $words $current 2>/dev/null); or return
    # Only an answer with its closing line is one.
    test (count $lines) -gt 0; and test "$lines[-1]" = ':end'; or return
    set -e lines[-1]
    # The answer's lines are what fish expects: a value, a tab, a description.
    printf '%s\n' $lines
end

complete -c @WORD@ -e
# -f: never file names; -k: keep the order of the answer.
complete -c @WORD@ -f -k -a '(__@ID@_complete)'
)SCRIPT";

// Elements are collected until one ends at or after the cursor, as that is the word being
// completed. String constants give their value without quotes, other elements their source text.
// An answer needs at least two lines, a candidate and the closing line, to offer anything. Values
// with special characters are quoted for insertion, and a missing description is replaced by the
// value because CompletionResult does not accept an empty tooltip.
constexpr std::string_view kPowershellScript = R"SCRIPT(# powershell completion for @NAME@
#
# Load it into the current session:
#   @NAME@ completion powershell | Out-String | Invoke-Expression
# and add that line to $PROFILE to have it in every session.

Register-ArgumentCompleter -Native -CommandName @STRING@ -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $program = Get-Command -Name @STRING@ -CommandType Application -ErrorAction Ignore |
        Select-Object -First 1
    if (-not $program) { return }

    # The words before the one under completion, without the program's name.
    $words = @()
    foreach ($element in @($commandAst.CommandElements | Select-Object -Skip 1)) {
        if ($element.Extent.EndOffset -ge $cursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $words += $element.Value
        } else {
            $words += $element.Extent.Text
        }
    }

    # Before 7.3, and in the legacy mode, an empty argument never reaches a
    # native program unless it is written as a pair of double quotes.
    $current = $wordToComplete
    if ($current -eq '' -and ($PSVersionTable.PSVersion -lt [version]'7.3' -or
            $PSNativeCommandArgumentPassing -eq 'Legacy')) {
        $current = '""'
    }

    $lines = @(& $program @REQUEST@ @words $current 2>$null)
    # Only an answer with its closing line is one.
    if ($lines.Count -lt 2 -or $lines[-1] -ne ':end') { return }
    foreach ($line in $lines[0..($lines.Count - 2)]) {
        $value, $note = $line -split "`t", 2
        $text = $value
        if ($value -match '[\s''"`$&|;<>(){}@#,]') { $text = "'" + ($value -replace "'", "''") + "'" }
        if (-not $note) { $note = $value }
        [System.Management.Automation.CompletionResult]::new($text, $value, 'ParameterValue', $note)
    }
}
)SCRIPT";

}  // namespace

// Picks the template by shell name and passes the program's name in that shell's own quoting,
// since fill inserts the word as it is given. An unknown shell gets an empty string and not an
// error.
std::string CompletionScript(std::string_view shell, std::string_view program, bool descriptions) {
  if (shell == "bash") return fill(std::string(kBashScript), program, shellWord(program), descriptions);
  if (shell == "zsh") return fill(std::string(kZshScript), program, shellWord(program), descriptions);
  // fish needs its own quoting: inside single quotes it reads two backslashes as one, where bash
  // and zsh keep both.
  if (shell == "fish") return fill(std::string(kFishScript), program, fishWord(program), descriptions);
  if (shell == "powershell") {
    std::string script(kPowershellScript);
    // fill does not know @STRING@, which only this template uses, so it is replaced beforehand.
    replaceAll(script, "@STRING@", powershellString(program));
    return fill(std::move(script), program, powershellString(program), descriptions);
  }
  return {};
}

// The text becomes the long description of the shell's subcommand. Paths and commands in it use
// the program's name as it is, without the quoting that the scripts apply.
std::string CompletionHelp(std::string_view shell, std::string_view program) {
  const std::string name(program);
  const std::string intro = "Generate the autocompletion script for " + name + " for the " +
                            std::string(shell) + " shell.\n\n";
  const std::string noDesc =
      "\n\nWith --no-descriptions the script offers the candidates without their "
      "descriptions.";
  if (shell == "bash") {
    return intro +
           "To load completions in your current shell session:\n\n"
           "    source <(" + name + " completion bash)\n\n"
           "To load completions for every new session, save the script where "
           "bash-completion\nfinds it by itself:\n\n"
           "    " + name + " completion bash > ~/.local/share/bash-completion/completions/" + name +
           "\n\nA package puts it in /usr/share/bash-completion/completions/" + name +
           " for every user.\nThe script is at its best with the bash-completion package installed." +
           noDesc;
  }
  if (shell == "zsh") {
    return intro +
           "Completion must be enabled in zsh first; if it is not, put this in ~/.zshrc:\n\n"
           "    autoload -U compinit; compinit\n\n"
           "To load completions in your current shell session:\n\n"
           "    source <(" + name + " completion zsh)\n\n"
           "To load completions for every new session, save the script as _" + name +
           " in a\ndirectory of $fpath, for example:\n\n"
           "    mkdir -p ~/.zfunc\n"
           "    " + name + " completion zsh > ~/.zfunc/_" + name + "\n\n"
           "with \"fpath=(~/.zfunc $fpath)\" in ~/.zshrc before compinit, and start a new shell.\n"
           "A package puts it in /usr/share/zsh/vendor-completions/_" + name + " for every user." +
           noDesc;
  }
  if (shell == "fish") {
    return intro +
           "To load completions in your current shell session:\n\n"
           "    " + name + " completion fish | source\n\n"
           "To load completions for every new session:\n\n"
           "    " + name + " completion fish > ~/.config/fish/completions/" + name + ".fish\n\n"
           "and start a new shell. A package puts it in\n/usr/share/fish/vendor_completions.d/" +
           name + ".fish for every user." + noDesc;
  }
  // Reached for powershell and for any name not matched above. It does not use intro, whose
  // wording would give "the powershell shell".
  return "Generate the autocompletion script for " + name + " for powershell.\n\n"
         "To load completions in your current shell session:\n\n"
         "    " + name + " completion powershell | Out-String | Invoke-Expression\n\n"
         "To load completions for every new session, add the line above to your\n"
         "PowerShell profile ($PROFILE)." + noDesc;
}

// The last argument is the word under the cursor and those before it are complete, so the scripts
// pass that word even when it is empty: "completion" alone is still being typed, while
// "completion" and "" ask for what may follow it. For "completion" and "ba", only bash among the
// shells survives the filter, giving one line for it and then the closing line.
std::string CompletionAnswer(const Command& root, const std::vector<std::string>& args,
                             bool descriptions) {
  std::vector<std::string> before = args;
  std::string partial;
  if (!before.empty()) {
    // With no arguments at all this step is skipped, and the answer is for an empty first word.
    partial = std::move(before.back());
    before.pop_back();
  }

  std::string answer;
  std::set<std::string> seen;
  for (const Candidate& candidate : candidatesFor(root, before, partial)) {
    const std::string& value = candidate.value;
    // A value the shell could not take back whole is left out, and so is
    // one that does not continue what has been typed.
    if (value.empty() || std::any_of(value.begin(), value.end(), isControl)) continue;
    // The prefix is tested first, so only values that will be printed are recorded as seen. For a
    // repeated value the first candidate wins, together with its description, and the order of the
    // candidates is kept.
    if (!StartsWith(value, partial) || !seen.insert(value).second) continue;
    answer += value;
    if (descriptions) {
      const std::string note = oneLine(candidate.description);
      // The tab is written only with a description after it, so a line without one is just the
      // value.
      if (!note.empty()) answer += "\t" + note;
    }
    answer += "\n";
  }
  // The closing line is added even when there are no candidates. It lets the scripts tell a
  // complete answer, possibly an empty one, from output that was cut short or is something else.
  return answer + std::string(kAnswerEnd) + "\n";
}

}  // namespace cli::internal
