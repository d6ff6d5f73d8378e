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
};
const std::string kGlobBait = "org.eglob";
const std::vector<std::string> kCommits = {
    "c1$(touch ran-c1)",
    "c2`touch ran-c2`;x y",
    "c3'\"*",
    "c4ffee:01",
    "c5ba\\ck",
    "c6!x",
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
};

std::vector<Case> cases() {
  std::vector<Case> all;
  const char* names[] = {"CommandSubstitution", "Backticks", "Semicolon", "Quotes", "Star", "Spaces",
                         "Variable", "Parentheses", "PipeAndAmpersand", "EqualsAndColon", "Backslash"};
  for (size_t i = 0; i < kApps.size(); ++i)
    all.push_back({std::string("App") + names[i], "get-versions " + kApps[i].substr(0, 5), kApps[i], kApps[i]});
  // The word typed with a quote of its own, which the shell then closes.
  all.push_back({"AppAfterATypedQuote", "get-versions 'org.d", kApps[3], kApps[3]});
  all.push_back({"AppAfterATypedDoubleQuote", "get-versions \"org.b", kApps[1], kApps[1]});
  all.push_back({"CommitAfterShortOption", "org.test.App -v c1", kCommits[0], "--commit=" + kCommits[0]});
  all.push_back({"CommitAfterEquals", "org.test.App --version=c2", kCommits[1], "--commit=" + kCommits[1]});
  all.push_back({"CommitWithQuotesAndStar", "org.test.App -v c3", kCommits[2], "--commit=" + kCommits[2]});
  all.push_back({"CommitWithAColon", "org.test.App -v c4", kCommits[3], "--commit=" + kCommits[3]});
  all.push_back({"CommitWithABackslash", "org.test.App -v c5", kCommits[4], "--commit=" + kCommits[4]});
  // Glued to the option's letter, alone or at the end of a group.
  all.push_back({"CommitGluedToTheOption", "org.test.App -vc1", "-v" + kCommits[0], "--commit=" + kCommits[0]});
  all.push_back({"CommitGluedToAGroup", "org.test.App -ivc2", "-iv" + kCommits[1], "--commit=" + kCommits[1]});
  return all;
}

// bash's own quotes: $'...' with its backslash escapes, and $"...". The
// word reaches the completion as bash would hand it to the command.
std::vector<Case> bashCases() {
  return {
      {"AppInADollarQuote", "$'org.test.App' -v c4", kCommits[3], "--commit=" + kCommits[3], "org.test.App"},
      {"AppWithEscapesInADollarQuote", "$'org\\x2etest\\056App\\u00e9\\\\\\a' -v c4", kCommits[3],
       "--commit=" + kCommits[3], "org.test.App\u00e9\\\a"},
      {"AppInALocaleQuote", "$\"org.test.\\$App\" -v c4", kCommits[3], "--commit=" + kCommits[3],
       "org.test.$App"},
      {"CommitInAnOpenDollarQuote", "org.test.App -v $'c5", kCommits[4], "--commit=" + kCommits[4]},
      // Between double quotes "$" still expands and "!" recalls history.
      {"CommitWithADollarInAnOpenDoubleQuote", "org.test.App -v \"c1", kCommits[0], "--commit=" + kCommits[0]},
      {"CommitWithABangInAnOpenDoubleQuote", "org.test.App -v \"c6", kCommits[5], "--commit=" + kCommits[5]},
      // ":" splits bash's words for completion; the word goes on past it.
      {"CommitTypedPastAColon", "org.test.App -v c4ffee:0", kCommits[3], "--commit=" + kCommits[3]},
  };
}

// fish's single quotes keep a backslash that escapes neither "'" nor "\\".
std::vector<Case> fishCases() {
  return {
      {"CommitTypedPastABackslashInSingleQuotes", "org.test.App -v 'c5ba\\c", kCommits[4],
       "--commit=" + kCommits[4]},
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
  for (size_t from = 0, space; from <= c.typed.size(); from = space + 1) {
    space = c.typed.find(' ', from);
    if (space == std::string::npos) space = c.typed.size();
    std::string word = c.typed.substr(from, space - from);
    if (word.starts_with("$'") || word.starts_with("$\"")) word.erase(0, 1);
    if (!word.empty() && (word[0] == '\'' || word[0] == '"')) word.erase(0, 1);
    request.push_back(word);
  }
  ASSERT_THAT(harness::Lines(fake.run(request).out), testing::Contains(testing::EndsWith(c.candidate)))
      << "rollwise does not offer the candidate";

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

std::string paramName(const testing::TestParamInfo<Param>& param) {
  return completion::Name(param.param.shell) + "_" + param.param.c.name;
}

INSTANTIATE_TEST_SUITE_P(Shells, InsertsOneWord, testing::ValuesIn(params()), paramName);

}  // namespace
