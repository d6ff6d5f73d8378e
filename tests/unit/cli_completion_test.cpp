// SPDX-License-Identifier: MIT
// The request command's answers, through cli::Execute as a script's request
// reaches it, on a made-up tree that is not rollwise: which word is under
// completion, what is offered for it, and what never is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

#include "cli/command.h"
#include "cli/completion.h"
#include "support/harness.h"

namespace {

using cli::Candidate;

struct Answer {
  int status = -1;
  std::string out;
};

// Runs the tree on the request's words with standard output in a file.
Answer request(const cli::Command& root, const std::vector<std::string>& words, bool descriptions = true,
               const std::string& name = "") {
  std::vector<std::string> args = {!name.empty() ? name : descriptions ? "__complete" : "__completeNoDesc"};
  args.insert(args.end(), words.begin(), words.end());
  harness::TempDir dir;
  const std::string path = dir / "out";
  FILE* file = std::fopen(path.c_str(), "w");
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(::fileno(file), STDOUT_FILENO);
  Answer answer;
  answer.status = cli::Execute(root, args);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::fclose(file);
  answer.out = harness::ReadFile(path);
  return answer;
}

// A tool that copies files: `tool [-q] [-c color] [--level n] SOURCE DEST`,
// with `tool pick WORD...`, the grouping `tool group a|b` and a hidden
// command. Each completer notes what it was asked.
struct Tree {
  bool quiet = false;
  std::string color = "unset";
  std::string level = "unset";
  std::vector<std::vector<std::string>> asked;  // positionals, then the partial

  cli::Completer noting(std::vector<Candidate> candidates) {
    return [this, candidates](const std::vector<std::string>& positionals, std::string_view partial) {
      std::vector<std::string> call = positionals;
      call.emplace_back(partial);
      asked.push_back(call);
      return candidates;
    };
  }

  cli::Command a{.name = "a", .shortDescription = "first", .run = [](auto&, auto&) {}};
  cli::Command b{.name = "b", .shortDescription = "second", .run = [](auto&, auto&) {}};
  cli::Command group{.name = "group", .shortDescription = "groups a and b", .subcommands = {&b, &a}};
  cli::Command secret{.name = "secret", .shortDescription = "not for users", .run = [](auto&, auto&) {},
                      .hidden = true};
  cli::Command pick{.name = "pick",
                    .shortDescription = "pick words",
                    .run = [](auto&, auto&) {},
                    .completeArgs = noting({{"apple", "a fruit"}, {"avocado", "another"}})};
  cli::Command root{
      .name = "tool",
      .shortDescription = "copies things",
      .positionalCount = 2,
      .run = [](auto&, auto&) { throw std::logic_error("a completion ran the command"); },
      .flags = {{.name = "quiet", .shorthand = 'q', .kind = cli::FlagKind::Switch, .description = "say less",
                 .switchValue = &quiet},
                {.name = "color", .shorthand = 'c', .kind = cli::FlagKind::Text, .description = "paint it",
                 .textValue = &color, .completeValue = noting({{"red", "warm"}, {"blue", "cold"}})},
                {.name = "level", .kind = cli::FlagKind::Text, .description = "how much", .textValue = &level}},
      .subcommands = {&pick, &group, &secret},
      .completeArgs = noting({{"src", "a source"}, {"dst", "a destination"}}),
  };
};

const std::string kCommands =
    "completion\tGenerate the autocompletion script for the specified shell\n"
    "group\tgroups a and b\n"
    "help\tHelp about any command\n"
    "pick\tpick words\n";
const std::string kRootFlags =
    "-c\tpaint it\n--color\tpaint it\n-h\thelp for tool\n--help\thelp for tool\n"
    "--level\thow much\n-q\tsay less\n--quiet\tsay less\n";
const std::string kArgs = "src\ta source\ndst\ta destination\n";
const std::string kColors = "red\twarm\nblue\tcold\n";

struct Case {
  std::vector<std::string> words;  // the last one is under completion
  std::string answer;              // without the closing line
};

TEST(CompletionRequest, OffersWhatTheRealParseWouldTakeAtTheCursor) {
  const Case cases[] = {
      // Nothing typed: the subcommands (hidden ones never) and the first argument.
      {{}, kCommands + kArgs},
      {{""}, kCommands + kArgs},
      {{"p"}, "pick\tpick words\n"},
      {{"se"}, ""},
      {{"-"}, kRootFlags},
      {{"--"}, "--color\tpaint it\n--help\thelp for tool\n--level\thow much\n--quiet\tsay less\n"},
      {{"--q"}, "--quiet\tsay less\n"},
      // Only the first command word can name a subcommand.
      {{"x", ""}, kArgs},
      {{"x", "y", ""}, ""},
      {{"-q", ""}, kCommands + kArgs},
      // An option's value: separate, attached to a group, or after "=".
      {{"-c", ""}, kColors},
      {{"--color", "b"}, "blue\tcold\n"},
      {{"-qc", ""}, kColors},
      {{"x", "--color="}, "--color=red\twarm\n--color=blue\tcold\n"},
      {{"--color=r"}, "--color=red\twarm\n"},
      {{"--quiet="}, ""},
      // ... or glued to its letter, alone or at the end of a group.
      {{"-cr"}, "-cred\twarm\n"},
      {{"-c"}, "-c\tpaint it\n-cred\twarm\n-cblue\tcold\n"},
      {{"-qc"}, "-qcred\twarm\n-qcblue\tcold\n"},
      {{"x", "-qcb"}, "-qcblue\tcold\n"},
      {{"-c=b"}, "-c=blue\tcold\n"},
      {{"-qxc"}, ""},
      {{"-q=1c"}, ""},
      {{"--level", ""}, ""},
      {{"--level", "3", ""}, kCommands + kArgs},
      // After "--" every word is an argument, dashes and all.
      {{"--", ""}, kArgs},
      {{"--", "-"}, ""},
      {{"--", "pick", ""}, kArgs},
      // A subcommand has its own options only, and its own arguments.
      {{"pick", "-"}, "-h\thelp for pick\n--help\thelp for pick\n"},
      {{"pick", "-c", ""}, ""},
      {{"pick", "x", "y", "a"}, "apple\ta fruit\navocado\tanother\n"},
      {{"group", ""}, "a\tfirst\nb\tsecond\n"},
      // help takes a path of commands.
      {{"help", ""}, kCommands},
      {{"help", "group", ""}, "a\tfirst\nb\tsecond\n"},
      {{"help", "pick", ""}, ""},
      {{"help", "secret", ""}, ""},
      {{"completion", ""},
       "bash\tGenerate the autocompletion script for the bash shell\n"
       "fish\tGenerate the autocompletion script for the fish shell\n"
       "powershell\tGenerate the autocompletion script for powershell\n"
       "zsh\tGenerate the autocompletion script for the zsh shell\n"},
      {{"completion", "zsh", "--n"}, "--no-descriptions\tdisable completion descriptions\n"},
      // A line that already fails before the cursor offers nothing.
      {{"--bogus", ""}, ""},
      {{"-x", "y", ""}, ""},
      {{"secret", ""}, ""},
      // A request is one only as the first word.
      {{"__complete", ""}, ""},
      {{"__completeNoDesc", "-"}, ""},
      {{"-q", "__complete", ""}, kArgs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    Tree tree;
    const Answer answer = request(tree.root, c.words);
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.out, c.answer + ":end\n");
  }
}

TEST(CompletionRequest, LeavesTheDescriptionsOutWhenAskedTo) {
  Tree tree;
  EXPECT_EQ(request(tree.root, {"-"}, false).out, "-c\n--color\n-h\n--help\n--level\n-q\n--quiet\n:end\n");
  EXPECT_EQ(request(tree.root, {"x", "--color="}, false).out, "--color=red\n--color=blue\n:end\n");
}

TEST(CompletionRequest, TellsTheCompleterThePositionalsBeforeTheCursor) {
  struct Asked {
    std::vector<std::string> words;
    std::vector<std::string> call;  // positionals, then the partial
  };
  const Asked cases[] = {
      {{"s"}, {"s"}},
      {{"one", "-q", "t"}, {"one", "t"}},
      {{"-c", "red", "one", ""}, {"one", ""}},
      {{"one", "--color", "r"}, {"one", "r"}},
      {{"one", "--color=r"}, {"one", "r"}},
      {{"one", "-qcr"}, {"one", "r"}},
      {{"--", "-one", ""}, {"-one", ""}},
      {{"pick", "x", "-q", "y", ""}, {}},  // pick has no -q: the line fails, nothing is asked
  };
  for (const Asked& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    Tree tree;
    request(tree.root, c.words);
    if (c.call.empty()) {
      EXPECT_THAT(tree.asked, testing::IsEmpty());
    } else {
      EXPECT_THAT(tree.asked, testing::ElementsAre(c.call));
    }
  }
}

TEST(CompletionRequest, ChangesNoneOfTheProgramsOptionVariables) {
  Tree tree;
  request(tree.root, {"-q", "--color=blue", "--level", "9", "x", ""});
  EXPECT_FALSE(tree.quiet);
  EXPECT_EQ(tree.color, "unset");
  EXPECT_EQ(tree.level, "unset");
}

TEST(CompletionRequest, KeepsTheAnswerOneCandidateALine) {
  struct Odd {
    std::vector<Candidate> candidates;
    std::string answer;
  };
  const Odd cases[] = {
      // The completer's order is kept; a repeated value is offered once.
      {{{"b", ""}, {"a", ""}, {"b", "again"}}, "b\na\n"},
      // A value that could not be taken back whole is left out.
      {{{"tab\tbed", ""}, {"new\nline", ""}, {"\x1b[31mred", ""}, {"", "empty"}, {"ok", ""}}, "ok\n"},
      // A description is shown on one line, without control characters.
      {{{"a", "first line\nsecond line"}, {"b", "tab\there"}, {"c", "bell\a "}}, "a\tfirst line\nb\ttab here\nc\tbell\n"},
  };
  for (const Odd& c : cases) {
    Tree tree;
    tree.pick.completeArgs = [&](auto&, auto) { return c.candidates; };
    EXPECT_EQ(request(tree.root, {"pick", ""}).out, c.answer + ":end\n");
  }
}

TEST(CompletionRequest, AnswersWithTheStaticCandidatesWhenACompleterThrows) {
  Tree tree;
  tree.root.completeArgs = [](auto&, auto) -> std::vector<Candidate> { throw std::runtime_error("boom"); };
  const Answer answer = request(tree.root, {""});
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.out, kCommands + ":end\n");
}

// PowerShell reads ‘ ’ ‚ ‛ as it reads ', expands * ? [ ] in an argument
// to a program, runs what follows $ ` ; | & and the like, and splits on
// blanks of every script.
TEST(PowerShellQuoting, QuotesEveryValueThatIsMoreThanOnePlainWord) {
  struct Quoted {
    std::string value;
    std::string word;
  };
  const Quoted cases[] = {
      {"org.test.Hello", "org.test.Hello"},
      {"0a1b2c", "0a1b2c"},
      {"-x", "-x"},
      {"a b", "'a b'"},
      {"it's", "'it''s'"},
      {"a\u2018b", "'a\u2018\u2018b'"},
      {"a\u2019b", "'a\u2019\u2019b'"},
      {"a\u201ab", "'a\u201a\u201ab'"},
      {"a\u201bb", "'a\u201b\u201bb'"},
      {"'\u2018\u2019\u201a\u201b'", "'''\u2018\u2018\u2019\u2019\u201a\u201a\u201b\u201b'''"},
      {"a*", "'a*'"},
      {"a?", "'a?'"},
      {"[ab]", "'[ab]'"},
      {"x]", "'x]'"},
      {"$(touch x)", "'$(touch x)'"},
      {"a$b", "'a$b'"},
      {"$HOME", "'$HOME'"},
      {"`whoami`", "'`whoami`'"},
      {"a;b", "'a;b'"},
      {"a|b&c", "'a|b&c'"},
      {"@{x}", "'@{x}'"},
      {"a\"b", "'a\"b'"},
      {"a\u201cb\u201d\u201e", "'a\u201cb\u201d\u201e'"},
      {"#x,y<z>", "'#x,y<z>'"},
      // Blanks that PowerShell splits on, as it does on a space.
      {"a\u00a0b", "'a\u00a0b'"},
      {"c\u2003d", "'c\u2003d'"},
      {"e\u3000f", "'e\u3000f'"},
      // The stop-parsing token, and splatting, at the start only.
      {"--%", "'--%'"},
      {"--%x y", "'--%x y'"},
      {"-%x", "-%x"},
      {"a--%", "a--%"},
      {"@args", "'@args'"},
      {"user@host", "user@host"},
      // What is not known to be plain is quoted, whatever it is.
      {"caf\u00e9", "'caf\u00e9'"},
      {"~x", "'~x'"},
      {"a=b:c", "'a=b:c'"},
      {"a!", "'a!'"},
      // Plain words stay bare.
      {"org.test_App-2/x+y%z", "org.test_App-2/x+y%z"},
      {"ABCdef0123456789", "ABCdef0123456789"},
  };
  for (const Quoted& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(cli::internal::PowerShellWord(c.value), c.word);
  }
  EXPECT_EQ(cli::internal::PowerShellString("tool"), "'tool'");
  EXPECT_EQ(cli::internal::PowerShellString("a'b\u201b"), "'a''b\u201b\u201b'");
}

TEST(PowerShellQuoting, IsWhatThePowerShellRequestAnswers) {
  Tree tree;
  tree.pick.completeArgs = [](auto&, auto) -> std::vector<Candidate> {
    return {{"plain", "a note"}, {"two words", ""}, {"it's*", "it's"}};
  };
  EXPECT_EQ(request(tree.root, {"pick", ""}, true, "__completePowerShell").out,
            "plain\ta note\n'two words'\n'it''s*'\tit's\n:end\n");
  EXPECT_EQ(request(tree.root, {"pick", ""}, true, "__completePowerShellNoDesc").out,
            "plain\n'two words'\n'it''s*'\n:end\n");
  // The other shells get the values as they are.
  EXPECT_EQ(request(tree.root, {"pick", "t"}).out, "two words\n:end\n");
  // "$" alone would expand a variable.
  tree.pick.completeArgs = [](auto&, auto) -> std::vector<Candidate> { return {{"c$x", "it's $x"}}; };
  EXPECT_EQ(request(tree.root, {"pick", ""}, true, "__completePowerShell").out, "'c$x'\tit's $x\n:end\n");
  EXPECT_EQ(request(tree.root, {"pick", ""}).out, "c$x\tit's $x\n:end\n");
}

}  // namespace
