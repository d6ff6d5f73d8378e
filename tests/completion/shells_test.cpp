// SPDX-License-Identifier: MIT
// Completion in the real shells: bash with bash-completion (and without),
// zsh with compinit and fish, each loading the script the way a user
// would, with the application ids and commits coming from the real flatpak
// over a throwaway installation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "completion/shells.h"
#include "support/sandbox.h"

namespace {

using completion::Expect;
using completion::Item;
using completion::Shell;
using completion::Shown;
using completion::World;

constexpr int kBuilds = 4;

struct Case {
  std::string name;
  std::string typed;  // after "rollwise "
  Expect expect;
  std::vector<Item> offers;  // exactly these; for Insert, the one candidate
  bool ordered = false;      // and in this order
  std::string completesTo;   // for Insert: the command line afterwards, after "rollwise "
  std::string strip;         // shown in front of each value by some shells only
};

const std::string kHelp = "help for rollwise";
const std::string kIgnore = "Mark flatpak as ignored for upgrade";
const std::string kVersion = "Commit hash of the specific version";

const std::vector<Item> kCommands = {
    {"completion", "Generate the autocompletion script for the specified shell"},
    {"get-versions", "Get the versions of a flatpak by package name as commit hashes."},
    {"help", "Help about any command"},
};

// The commits newest first, each with its date: the sandbox dates build N
// N hours, N minutes and N seconds into 2021.
std::vector<Item> versions(const std::vector<std::string>& commits) {
  std::vector<Item> items;
  for (size_t i = 0; i < commits.size(); ++i) {
    const std::string n = std::to_string(commits.size() - i);
    items.push_back({commits[i], "2021-01-01 0" + n + ":0" + n + ":0" + n});
  }
  return items;
}

// The shortest beginning of the commit that no other commit shares.
std::string uniquePrefix(const std::vector<std::string>& commits, size_t which) {
  for (size_t length = 1;; ++length) {
    const std::string prefix = commits[which].substr(0, length);
    if (std::count_if(commits.begin(), commits.end(),
                      [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }) == 1)
      return prefix;
  }
}

std::vector<Case> cases(const std::vector<std::string>& commits) {
  std::vector<Item> commandsAndApp = kCommands;
  // The app, and the runtime it runs on: both are refs the user can roll back.
  commandsAndApp.push_back({"org.test.Hello", ""});
  commandsAndApp.push_back({"org.test.Platform", ""});
  const std::string middle = commits[1];
  return {
      {"CommandsAndApps", "", Expect::List, commandsAndApp},
      {"RootOptions", "-", Expect::List,
       {{"-h", kHelp}, {"--help", kHelp}, {"-i", kIgnore}, {"--ignore-upgrage", kIgnore},
        {"-v", kVersion}, {"--version", kVersion}}},
      {"OnlyItsOwnOptionsAfterASubcommand", "get-versions -", Expect::List,
       {{"-h", "help for get-versions"}, {"--help", "help for get-versions"}}},
      {"HelpTopics", "help ", Expect::List, kCommands},
      {"Shells", "completion ", Expect::List,
       {{"bash", "Generate the autocompletion script for the bash shell"},
        {"fish", "Generate the autocompletion script for the fish shell"},
        {"powershell", "Generate the autocompletion script for powershell"},
        {"zsh", "Generate the autocompletion script for the zsh shell"}}},
      {"ShellOptions", "completion bash --", Expect::List,
       {{"--help", "help for bash"}, {"--no-descriptions", "disable completion descriptions"}}},
      {"AppIdOfGetVersions", "get-versions org.test.H", Expect::Insert, {{"org.test.Hello", ""}}, false,
       "get-versions org.test.Hello "},
      {"CommandName", "get-v", Expect::Insert, {kCommands[1]}, false, "get-versions "},
      {"HiddenCommandsNever", "__", Expect::List, {}},
      {"VersionsAfterShortOption", "org.test.Hello -v ", Expect::List, versions(commits), true},
      {"VersionsAfterLongOption", "org.test.Hello --version ", Expect::List, versions(commits), true},
      {"VersionsAfterEquals", "org.test.Hello --version=", Expect::List, versions(commits), true, "",
       "--version="},
      {"OneVersionAfterEquals", "org.test.Hello --version=" + uniquePrefix(commits, 1), Expect::Insert,
       {versions(commits)[1]}, false, "org.test.Hello --version=" + middle + " ", "--version="},
      {"VersionsGluedToAGroup", "org.test.Hello -iv", Expect::List, versions(commits), true, "", "-iv"},
      {"OneVersionGluedToTheOption", "org.test.Hello -v" + uniquePrefix(commits, 1), Expect::Insert,
       {versions(commits)[1]}, false, "org.test.Hello -v" + middle + " ", "-v"},
  };
}

std::vector<std::string> placeholderCommits() {
  std::vector<std::string> commits;
  for (int i = 0; i < kBuilds; ++i) commits.push_back(std::string(64, static_cast<char>('a' + i)));
  return commits;
}

Case caseNamed(const std::string& name, const std::vector<std::string>& commits) {
  for (const Case& c : cases(commits))
    if (c.name == name) return c;
  throw std::logic_error("no case " + name);
}

void expectShown(const Case& c, Shown shown, Shell shell, bool descriptions) {
  SCOPED_TRACE("what the shell showed:\n" + shown.screen);
  for (Item& item : shown.items)
    if (!c.strip.empty() && item.value.rfind(c.strip, 0) == 0) item.value.erase(0, c.strip.size());
  const bool tmux = completion::UsesTmux(shell);
  if (tmux && c.expect == Expect::Insert) {
    EXPECT_EQ(shown.line, "rollwise " + c.completesTo);
    EXPECT_THAT(shown.items, testing::IsEmpty());
    return;
  }
  if (tmux) {
    EXPECT_EQ(shown.line, "rollwise " + c.typed);
  }
  std::vector<Item> expected = c.offers;
  if (!descriptions)
    for (Item& item : expected) item.description.clear();
  if (c.ordered) {
    EXPECT_EQ(shown.items, expected);
  } else {
    EXPECT_THAT(shown.items, testing::UnorderedElementsAreArray(expected));
  }
}

struct Param {
  Shell shell;
  std::string name;
};

void PrintTo(const Param& param, std::ostream* out) { *out << completion::Name(param.shell) << " " << param.name; }

std::string paramName(const testing::TestParamInfo<Param>& info) {
  return completion::Name(info.param.shell) + "_" + info.param.name;
}

class InShell : public testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    if (const std::string why = completion::Missing(GetParam().shell); !why.empty()) GTEST_SKIP() << why;
  }

  // Makes the sandbox; returns why it cannot be made here, or empty text.
  std::string makeSandbox() {
    if (std::string why = sandbox.make(kBuilds); !why.empty()) return why;
    commits = sandbox.commits();
    EXPECT_EQ(commits.size(), static_cast<size_t>(kBuilds));
    // Newest first must differ from the shells' own sorting, or the order
    // checks would pass with a shell that sorts.
    std::vector<std::string> sorted = commits;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NE(sorted, commits) << "the sandbox's commits happen to be sorted";
    // So that the cases can still be built and fail on their own.
    if (commits.size() < 2) commits = placeholderCommits();
    return {};
  }

  harness::Sandbox sandbox;
  std::vector<std::string> commits;
};

std::vector<Param> everyCase(std::vector<Shell> shells) {
  std::vector<Param> params;
  for (Shell shell : shells)
    for (const Case& c : cases(placeholderCommits())) params.push_back({shell, c.name});
  return params;
}

std::vector<Param> some(std::vector<Shell> shells, std::vector<std::string> names) {
  std::vector<Param> params;
  for (Shell shell : shells)
    for (const std::string& name : names) params.push_back({shell, name});
  return params;
}

// -- With descriptions, the script as installed ----------------------------

class Completes : public InShell {};

TEST_P(Completes, AsTheAnswerSays) {
  if (const std::string why = makeSandbox(); !why.empty()) GTEST_SKIP() << why;
  const Case c = caseNamed(GetParam().name, commits);
  const World world(GetParam().shell, true, sandbox.variables());
  expectShown(c, world.complete(c.typed, c.expect), GetParam().shell, true);
}

INSTANTIATE_TEST_SUITE_P(Installed, Completes, testing::ValuesIn(everyCase({Shell::Bash, Shell::Zsh, Shell::Fish})),
                         paramName);
// The other ways of loading the script, on the cases that most depend on
// how the shell splits and hands over the words.
INSTANTIATE_TEST_SUITE_P(
    Loaded, Completes,
    testing::ValuesIn(some({Shell::BashSourced, Shell::BashPlain, Shell::ZshSourced, Shell::FishSourced},
                           {"CommandsAndApps", "VersionsAfterEquals", "OneVersionAfterEquals",
                            "VersionsAfterShortOption"})),
    paramName);

// -- Without descriptions --------------------------------------------------

class CompletesWithoutDescriptions : public InShell {};

TEST_P(CompletesWithoutDescriptions, TheSameValuesBare) {
  if (const std::string why = makeSandbox(); !why.empty()) GTEST_SKIP() << why;
  const Case c = caseNamed(GetParam().name, commits);
  const World world(GetParam().shell, false, sandbox.variables());
  expectShown(c, world.complete(c.typed, c.expect), GetParam().shell, false);
}

INSTANTIATE_TEST_SUITE_P(Installed, CompletesWithoutDescriptions,
                         testing::ValuesIn(some({Shell::Bash, Shell::Zsh, Shell::Fish, Shell::FishSourced},
                                                {"CommandsAndApps", "RootOptions", "VersionsAfterShortOption"})),
                         paramName);

// A copy of the script that fish finds by itself (as a package installs it,
// with descriptions) loads the first time rollwise is completed, and once
// replaced the one loaded by hand: these cases then failed whenever a
// rollwise package was installed on the machine. The one loaded by hand
// stays.
class KeepsTheScriptLoadedByHand : public InShell {};

TEST_P(KeepsTheScriptLoadedByHand, OverACopyFishFindsByItself) {
  const Case c = caseNamed(GetParam().name, placeholderCommits());
  const World world(GetParam().shell, false, {});
  const harness::Outcome packaged = harness::RunInFiles({harness::RollwiseBinary(), "completion", "fish"}, {});
  ASSERT_EQ(packaged.status, 0);
  harness::WriteFile(world.dir() + "/data/fish/vendor_completions.d/rollwise.fish", packaged.out);
  expectShown(c, world.complete(c.typed, c.expect), GetParam().shell, false);
}

INSTANTIATE_TEST_SUITE_P(Loaded, KeepsTheScriptLoadedByHand,
                         testing::ValuesIn(some({Shell::FishSourced}, {"RootOptions", "ShellOptions"})), paramName);

// -- When flatpak fails ----------------------------------------------------

// A flatpak that fails loudly: the static candidates stay, the dynamic ones
// are simply absent, and nothing it says reaches the screen.
class CompletesWhenFlatpakFails : public InShell {};

TEST_P(CompletesWhenFlatpakFails, WithTheStaticCandidatesOnly) {
  harness::FakeFlatpak fake;
  for (const char* sub : {"list", "remote-info"}) {
    fake.set(sub, "stderr", "error: flatpak blew up\n");
    fake.set(sub, "stdout", "org.test.Leaked\n");
    fake.set(sub, "exit", "1");
  }
  Case c = caseNamed(GetParam().name, placeholderCommits());
  std::erase_if(c.offers, [](const Item& item) { return item.value.starts_with("org.test.") || item.value.size() == 64; });
  const World world(GetParam().shell, true, {}, fake.dir() + "/bin");
  const Shown shown = world.complete(c.typed, c.expect);
  expectShown(c, shown, GetParam().shell, true);
  EXPECT_THAT(shown.screen, testing::Not(testing::HasSubstr("blew up")));
  EXPECT_THAT(shown.screen, testing::Not(testing::HasSubstr("Leaked")));
  EXPECT_FALSE(fake.calls().empty()) << "flatpak was never asked";
}

INSTANTIATE_TEST_SUITE_P(Installed, CompletesWhenFlatpakFails,
                         testing::ValuesIn(some({Shell::Bash, Shell::Zsh, Shell::Fish},
                                                {"CommandsAndApps", "VersionsAfterShortOption"})),
                         paramName);

// Each typed word as the shell's completion script reads it, beside the
// shell's own reading of it: `run` starts the shell on a comparison that
// takes the script's path and then the words, and prints for each word a
// line of the two readings, `separator` between them.
void expectReadAlike(const std::string& shell, const std::vector<std::string>& run,
                     const std::vector<std::string>& typed, char separator) {
  harness::TempDir dir;
  const harness::Outcome script = harness::RunInFiles({harness::RollwiseBinary(), "completion", shell}, {});
  ASSERT_EQ(script.status, 0);
  const std::string path = dir / ("script." + shell);
  harness::WriteFile(path, script.out);
  std::vector<std::string> argv = {"/usr/bin/env", "LANG=C.UTF-8"};
  argv.insert(argv.end(), run.begin(), run.end());
  argv.push_back(path);
  argv.insert(argv.end(), typed.begin(), typed.end());
  const harness::Outcome outcome = harness::RunInFiles(argv, {});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<std::string> lines = harness::Lines(outcome.out);
  ASSERT_EQ(lines.size(), typed.size()) << outcome.out << outcome.err;
  for (size_t i = 0; i < typed.size(); ++i) {
    SCOPED_TRACE(typed[i]);
    const size_t between = lines[i].find(separator);
    EXPECT_EQ(lines[i].substr(0, between), lines[i].substr(between + 1)) << "the script's reading, then " << shell << "'s";
  }
}

// -- bash's reading of a typed word -----------------------------------------

// The script reads the words typed before the cursor without running
// anything: each of these comes out as bash itself makes it, escapes of
// $'...' (NUL ending its text) and $"..." included.
TEST(BashScript, ReadsATypedWordAsBashDoes) {
  if (const std::string why = completion::Missing(Shell::BashPlain); !why.empty()) GTEST_SKIP() << why;
  const std::vector<std::string> typed = {
      "org.x", "'org.x'", "\"org.x\"", "o\\rg.x", "a'b'\"c\"d",
      "$'org.x'", "$'a\\'b'", "$'\\a\\b\\e\\E\\f\\n\\r\\t\\v\\\\\\\"\\?'", "$'\\q\\x\\u\\c'",
      "$'\\101\\1234\\777\\18'", "$'\\x41\\x4g\\u263a\\U0001F600'", "$'\\cA\\ca\\c[\\c?\\c\\\\'",
      "$'\\c\\'x'", "$'a\\0b'c", "$'a\\x0b'c", "$'\\c@z'y", "a$'b'\"c\"", "$\"org.x\"", "$\"a\\$b\\\"c\\\\\"",
      "\"$'x'\"", "\\$'x'", "'$x'",
  };
  const std::string compare =
      "source \"$1\"; shift\n"
      "for word; do\n"
      "  __rollwise_dequote \"$word\"\n"
      "  eval \"bash=$word\"\n"
      "  printf '%q %q\\n' \"$REPLY\" \"$bash\"\n"
      "done\n";
  expectReadAlike("bash", {"bash", "--norc", "-c", compare, "bash"}, typed, ' ');
}

// -- fish's reading of a typed word -----------------------------------------

// The fish script reads the word under the cursor without expanding it:
// each of these comes out as fish itself makes it. Inside single quotes
// only \\' and \\\\ are escapes; inside double quotes \\", \\$ and \\\\ too;
// a quote of the other kind inside quotes is a character like any other.
TEST(FishScript, ReadsATypedWordAsFishDoes) {
  if (const std::string why = completion::Missing(Shell::FishSourced); !why.empty()) GTEST_SKIP() << why;
  const std::vector<std::string> typed = {
      "org.x",        "'org.x'",      "\"org.x\"",      "a\\ b",       "a'b'\"c\"d",   "'a\\\\b'",
      "'a\\b'",       "'it\\'s'",     "\"a\\$b\"",      "\"a\\\"b\"",    "\"a\\\\b\"",   "\"a\\b\"",
      "\"a'b\"c",     "'a\"b'c",       "\"it's\"' x\"'", "'a\"b\"'\"c'd\"", "\\'a",          "\\\"a",
  };
  const std::string compare =
      "source $argv[1]\n"
      "for word in $argv[2..-1]\n"
      "  set -l ours (__rollwise_dequote $word)\n"
      "  eval \"set -l theirs $word\"\n"
      "  printf '%s\\t%s\\n' (string escape -- \"$ours\") (string escape -- \"$theirs\")\n"
      "end\n";
  expectReadAlike("fish", {"fish", "--no-config", "-c", compare}, typed, '\t');
}

// -- Values holding ":" and "\\" ----------------------------------------------

// zsh's list reads "value:description" with "\\:" and "\\\\" for a colon and a
// backslash of the value: unescaped, "abc:def" would be listed as "abc"
// described "def". Each shell lists such application ids as they are.
class ListsCommitsAsTheyAre : public InShell {};

TEST_P(ListsCommitsAsTheyAre, ColonsAndBackslashesIncluded) {
  harness::FakeFlatpak fake;
  fake.set("list", "stdout",
           "abc:def/x86_64/stable\tuser\tuser,current\n"
           "x\\yz/x86_64/stable\tuser\tuser,current\n"
           "q:r\\:s/x86_64/stable\tuser\tuser,current\n");
  const World world(GetParam().shell, true, {}, fake.dir() + "/bin");
  const Case c{"Listed", "get-versions ", Expect::List, {{"abc:def", ""}, {"x\\yz", ""}, {"q:r\\:s", ""}}, true};
  expectShown(c, world.complete(c.typed, c.expect), GetParam().shell, true);
}

INSTANTIATE_TEST_SUITE_P(Installed, ListsCommitsAsTheyAre,
                         testing::ValuesIn(some({Shell::Bash, Shell::Zsh, Shell::Fish}, {"Commits"})), paramName);

// -- Answers that offer nothing ----------------------------------------------

// An answer of its closing line alone, and one cut short before it: the
// shell shows nothing for either, no candidate, no closing line, and no
// file name of its folder ("org.stray-file").
class OffersNothing : public InShell {};

TEST_P(OffersNothing, ForAnAnswerThatHoldsNone) {
  const std::map<std::string, std::string> answers = {
      {"LoneEnd", ":end\n"},
      {"WithoutItsEnd", "org.test.Cut\tcut short\norg.test.Short\tcut short\n"},
  };
  const World world(GetParam().shell, true, {});
  world.answerWith(answers.at(GetParam().name));
  const Case c{"Nothing", "org.", Expect::List, {}};
  expectShown(c, world.complete(c.typed, c.expect), GetParam().shell, true);
}

INSTANTIATE_TEST_SUITE_P(Installed, OffersNothing,
                         testing::ValuesIn(some({Shell::Bash, Shell::BashPlain, Shell::Zsh, Shell::Fish},
                                                {"LoneEnd", "WithoutItsEnd"})),
                         paramName);

}  // namespace
