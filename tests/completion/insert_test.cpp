// SPDX-License-Identifier: MIT
// What completion puts on the command line, run: in bash (with and without
// bash-completion), zsh and fish under tmux, a fake flatpak offers
// application ids and commits full of shell syntax. After Tab and Enter,
// nothing in them has run, and flatpak was given each candidate as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "completion/shells.h"
#include "support/harness.h"

namespace {

using completion::Shell;
using completion::World;

// Each begins with a prefix that no other candidate shares. A candidate that
// ran would leave a file "ran-..." in the shell's folder; one whose "*" was
// expanded would reach flatpak as the bait file's name.
const std::vector<std::string> kApps = {
    "org.a$(touch ran-a)",
    "org.b`touch ran-b`",
    "org.c;touch ran-c",
    "org.d'\"quotes",
    "org.e*",
    "org.f with  spaces",
    "org.g$HOME",
    "org.h(touch ran-h)",
    "org.i|touch ran-i&",
    "org.j=v:w",
    "org.k\\ack",
    "org.l!x",
};
const std::string kGlobBait = "org.eglob";
// Commits are hex digits, or are not offered at all (see OffersNothing
// below); each begins with a prefix no other shares.
const std::vector<std::string> kCommits = {
    "c1a0",
    "c2b0",
    "c4ffee01",
};

std::string history() {
  std::string text;
  for (size_t i = 0; i < kCommits.size(); ++i)
    text += "    Commit: " + kCommits[i] + "\n   Subject: build\n      Date: 2021-01-0" +
            std::to_string(i + 1) + " 10:00:00 +0000\n\n";
  return text;
}

// flatpak's list of installed refs, one row an app.
std::string listRows(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += id + "/x86_64/stable\tuser\tuser,current\n";
  return text;
}

struct Case {
  std::string name;
  std::string typed;        // after "rollwise "
  std::string candidate;    // the one the shell should insert
  std::string flatpakWord;  // what flatpak should then be given
  std::string historyOf;    // where not empty: the application whose history completion asked for
  std::vector<std::string> asked;  // where not empty: the words of the request, as the shell should ask
};

std::vector<Case> cases() {
  std::vector<Case> all;
  const char* names[] = {"CommandSubstitution", "Backticks", "Semicolon", "Quotes", "Star", "Spaces",
                         "Variable", "Parentheses", "PipeAndAmpersand", "EqualsAndColon", "Backslash", "Bang"};
  for (size_t i = 0; i < kApps.size(); ++i)
    all.push_back({std::string("App") + names[i], "get-versions " + kApps[i].substr(0, 5), kApps[i], kApps[i]});
  // The word typed with a quote of its own, which the shell then closes.
  all.push_back({"AppAfterATypedQuote", "get-versions 'org.d", kApps[3], kApps[3]});
  all.push_back({"AppAfterATypedDoubleQuote", "get-versions \"org.b", kApps[1], kApps[1]});
  // The typed word's quotes and backslashes are taken away before asking:
  // the words before the cursor, and the word under it.
  all.push_back({"AppTypedInQuotesBeforeTheCursor", "'org.test.App' -v c4", kCommits[2], "--commit=" + kCommits[2],
                 "org.test.App", {"org.test.App", "-v", "c4"}});
  all.push_back({"AppTypedWithABackslashEscape", "get-versions org.k\\\\a", kApps[10], kApps[10], "",
                 {"get-versions", "org.k\\a"}});
  all.push_back({"CommitAfterShortOption", "org.test.App -v c1", kCommits[0], "--commit=" + kCommits[0]});
  all.push_back({"CommitAfterEquals", "org.test.App --version=c2", kCommits[1], "--commit=" + kCommits[1]});
  // Glued to the option's letter, alone or at the end of a group.
  all.push_back({"CommitGluedToTheOption", "org.test.App -vc1", "-v" + kCommits[0], "--commit=" + kCommits[0]});
  all.push_back({"CommitGluedToAGroup", "org.test.App -ivc2", "-iv" + kCommits[1], "--commit=" + kCommits[1]});
  return all;
}

// bash's own quotes: $'...' with its backslash escapes, and $"...". The
// word reaches the completion as bash would hand it to the command.
std::vector<Case> bashCases() {
  return {
      {"AppInADollarQuote", "$'org.test.App' -v c4", kCommits[2], "--commit=" + kCommits[2], "org.test.App"},
      {"AppWithEscapesInADollarQuote", "$'org\\x2etest\\056App\\u00e9\\\\\\a' -v c4", kCommits[2],
       "--commit=" + kCommits[2], "org.test.App\u00e9\\\a"},
      {"AppInALocaleQuote", "$\"org.test.\\$App\" -v c4", kCommits[2], "--commit=" + kCommits[2],
       "org.test.$App"},
      // A $'... quote still open at the cursor: what goes in is written for
      // it, blanks and backslashes included.
      {"AppInAnOpenDollarQuote", "get-versions $'org.f", kApps[5], kApps[5]},
      {"AppWithABackslashInAnOpenDollarQuote", "get-versions $'org.k", kApps[10], kApps[10]},
      // Between double quotes "$" still expands and "!" recalls history.
      {"AppWithADollarInAnOpenDoubleQuote", "get-versions \"org.a", kApps[0], kApps[0]},
      {"AppWithABangInAnOpenDoubleQuote", "get-versions \"org.l", kApps[11], kApps[11]},
      // ":" splits bash's words for completion; the word goes on past it.
      {"AppTypedPastAColon", "get-versions org.j=v:", kApps[9], kApps[9]},
  };
}

// fish's single quotes keep a backslash that escapes neither "'" nor "\\".
std::vector<Case> fishCases() {
  return {
      {"AppTypedPastABackslashInSingleQuotes", "get-versions 'org.k\\a", kApps[10], kApps[10]},
  };
}

struct Param {
  Shell shell;
  Case c;
};

void PrintTo(const Param& param, std::ostream* out) { *out << completion::Name(param.shell) << " " << param.c.name; }

std::vector<Param> params() {
  std::vector<Param> all;
  for (Shell shell : {Shell::Bash, Shell::BashPlain, Shell::Zsh, Shell::Fish})
    for (const Case& c : cases()) all.push_back({shell, c});
  for (Shell shell : {Shell::Bash, Shell::BashPlain})
    for (const Case& c : bashCases()) all.push_back({shell, c});
  for (const Case& c : fishCases()) all.push_back({Shell::Fish, c});
  return all;
}

// The files that a candidate which ran would have left.
std::set<std::string> leftByARun(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("ran-")) names.insert(entry.path().filename());
  return names;
}

class InsertsOneWord : public testing::TestWithParam<Param> {};

TEST_P(InsertsOneWord, ThatRunsNothingAndReachesFlatpakAsItIs) {
  const Shell shell = GetParam().shell;
  const Case& c = GetParam().c;
  if (const std::string why = completion::Missing(shell, true); !why.empty()) GTEST_SKIP() << why;

  harness::FakeFlatpak fake;
  // org.test.App, whose commits are completed, is installed: a rollback
  // refuses one that is not.
  std::vector<std::string> installed = kApps;
  installed.push_back("org.test.App");
  if (!c.historyOf.empty()) installed.push_back(c.historyOf);
  fake.set("list", "stdout", listRows(installed));
  fake.set("remote-info", "stdout", history());
  // The shell must have a candidate to insert: rollwise offers it.
  std::vector<std::string> request = {"__completeNoDesc"};
  request.insert(request.end(), c.asked.begin(), c.asked.end());
  for (size_t from = 0, space; c.asked.empty() && from <= c.typed.size(); from = space + 1) {
    space = c.typed.find(' ', from);
    if (space == std::string::npos) space = c.typed.size();
    std::string word = c.typed.substr(from, space - from);
    if (word.starts_with("$'") || word.starts_with("$\"")) word.erase(0, 1);
    if (!word.empty() && (word[0] == '\'' || word[0] == '"')) word.erase(0, 1);
    request.push_back(word);
  }
  ASSERT_THAT(harness::Lines(fake.run(request).out), testing::Contains(testing::EndsWith(c.candidate)))
      << "rollwise does not offer the candidate";
  // What flatpak is asked from here on is what the shell made of the line.
  fake.forgetCalls();

  const World world(shell, true, {}, fake.dir() + "/bin");
  harness::WriteFile(world.dir() + "/home/" + kGlobBait, "");
  const completion::Shown shown = world.completeAndRun(c.typed);
  SCOPED_TRACE("the screen:\n" + shown.screen);

  EXPECT_THAT(leftByARun(world.dir() + "/home"), testing::IsEmpty()) << "something the candidate holds was run";
  std::vector<std::string> words;
  for (const harness::FakeFlatpak::Call& call : fake.calls())
    if (call.args.empty() || call.args[0] != "list") words.insert(words.end(), call.args.begin(), call.args.end());
  EXPECT_THAT(words, testing::Contains(c.flatpakWord));
  if (!c.historyOf.empty()) {
    std::vector<std::vector<std::string>> calls;
    for (const harness::FakeFlatpak::Call& call : fake.calls()) calls.push_back(call.args);
    EXPECT_THAT(calls, testing::Contains(std::vector<std::string>{"remote-info", "--log", "flathub", c.historyOf}));
  }
  EXPECT_THAT(words, testing::Not(testing::Contains(testing::HasSubstr(kGlobBait))));
}

// What some shell's line editor would change, and commits that are no
// commit: zsh's editor turns U+E000 to U+E0FF into raw bytes when the line
// runs (U+E027 a quote, U+E03B a ";"), fish's drops U+F600 to U+F6FF and
// U+FDD0 to U+FDEF. None is offered, so that Tab leaves the word as it was
// typed, and Enter runs nothing of what flatpak listed.
const std::vector<std::string> kChangedByAnEditor = {
    "org.p\ue027;touch\ue020ran-p;\ue027",
    "org.p\uf601x",
    "org.p\ufdd0x",
    "org.p\u00e9",
};
const std::vector<std::string> kNoCommits = {
    "abc\ue03btouch\ue020ran-q",
    "abc$(touch ran-r)",
    "abc;touch ran-s",
    "abcdefg",
    "abc" + std::string(62, '0'),  // 65 digits
};

struct Untouched {
  std::string name;
  std::string typed;        // after "rollwise "
  std::string flatpakWord;  // what flatpak should then be given, as typed
};

class LeavesTheWordAsTyped : public testing::TestWithParam<std::pair<Shell, Untouched>> {};

TEST_P(LeavesTheWordAsTyped, WhereWhatFlatpakListedIsNoWordToOffer) {
  const auto& [shell, c] = GetParam();
  if (const std::string why = completion::Missing(shell, true); !why.empty()) GTEST_SKIP() << why;
  harness::FakeFlatpak fake;
  fake.set("list", "stdout", listRows(kChangedByAnEditor) + listRows({"org.test.App"}));
  std::string commits;
  for (size_t i = 0; i < kNoCommits.size(); ++i)
    commits += "    Commit: " + kNoCommits[i] + "\n      Date: 2021-01-0" + std::to_string(i + 1) + " 10:00:00 +0000\n";
  fake.set("remote-info", "stdout", commits);
  std::vector<std::string> request = {"__complete"};
  for (size_t from = 0, space; from <= c.typed.size(); from = space + 1) {
    space = c.typed.find(' ', from);
    if (space == std::string::npos) space = c.typed.size();
    request.push_back(c.typed.substr(from, space - from));
  }
  EXPECT_EQ(fake.run(request).out, ":end\n") << "rollwise offers what it should not";
  fake.forgetCalls();

  const World world(shell, true, {}, fake.dir() + "/bin");
  const completion::Shown shown = world.completeAndRun(c.typed);
  SCOPED_TRACE("the screen:\n" + shown.screen);
  EXPECT_THAT(leftByARun(world.dir() + "/home"), testing::IsEmpty()) << "something flatpak listed was run";
  std::vector<std::string> words;
  for (const harness::FakeFlatpak::Call& call : fake.calls())
    if (call.args.empty() || call.args[0] != "list") words.insert(words.end(), call.args.begin(), call.args.end());
  EXPECT_THAT(words, testing::Contains(c.flatpakWord));
}

std::vector<std::pair<Shell, Untouched>> untouchedParams() {
  const Untouched cases[] = {
      {"AppsChangedByALineEditor", "get-versions org.p", "org.p"},
      // The start of a commit is looked up in the history, which holds none.
      {"CommitsThatAreNoCommits", "org.test.App -v abc", "org.test.App"},
  };
  std::vector<std::pair<Shell, Untouched>> all;
  for (Shell shell : {Shell::Bash, Shell::BashPlain, Shell::Zsh, Shell::Fish})
    for (const Untouched& c : cases) all.emplace_back(shell, c);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Shells, LeavesTheWordAsTyped, testing::ValuesIn(untouchedParams()),
                         [](const testing::TestParamInfo<std::pair<Shell, Untouched>>& param) {
                           return completion::Name(param.param.first) + "_" + param.param.second.name;
                         });

std::string paramName(const testing::TestParamInfo<Param>& param) {
  return completion::Name(param.param.shell) + "_" + param.param.c.name;
}

INSTANTIATE_TEST_SUITE_P(Shells, InsertsOneWord, testing::ValuesIn(params()), paramName);

}  // namespace
