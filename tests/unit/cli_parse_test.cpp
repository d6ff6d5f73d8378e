// SPDX-License-Identifier: MIT
// Finding the command and parsing options, on a tree shaped like rollwise's.
#include <gtest/gtest.h>

#include "cli/internal.h"

namespace {

using cli::internal::FindCommand;
using cli::internal::FlagsWithHelp;
using cli::internal::ParseFlags;

// The flags and subcommands of root point at members of the same object, so a copied Tree would
// still write to the variables of the one it came from. Each case therefore builds its own Tree in
// place, which also keeps one case's option values out of the next.
struct Tree {
  bool ignore = false;
  std::string version;
  // Not among root's flags: it is written only through the help option that FlagsWithHelp adds.
  // FindCommand is given the bare root, which is why its cases treat -h and --help as options the
  // command does not have.
  bool help = false;
  cli::Command sub{.name = "get-versions", .positionalCount = 1};
  cli::Command other{.name = "help"};
  // No command here has a handler, since these tests call FindCommand and ParseFlags directly and
  // run nothing.
  cli::Command root{
      .name = "rollwise",
      .positionalCount = 1,
      .flags = {{.name = "ignore-upgrage", .shorthand = 'i', .kind = cli::FlagKind::Switch,
                 .switchValue = &ignore},
                {.name = "version", .shorthand = 'v', .kind = cli::FlagKind::Text,
                 .textValue = &version}},
      .subcommands = {&sub, &other},
  };
};

struct FindCase {
  std::vector<std::string> args;
  std::string command;             // the name of the command found
  // The command word alone is taken out; options that stood before it stay, in their order, to be
  // parsed afterwards.
  std::vector<std::string> rest;   // the arguments left for it
};

// The first word that is neither an option nor skipped as an option's value decides. In {"-v",
// "get-versions", "x"} the value is get-versions, so x is looked up, names no subcommand, and root
// keeps all three words. A group such as -iv skips no word here, though ParseFlags lets its v take
// the next one.
TEST(FindCommand, FollowsTheScanRules) {
  const FindCase cases[] = {
      {{}, "rollwise", {}},
      {{"app"}, "rollwise", {"app"}},
      {{"get-versions", "app"}, "get-versions", {"app"}},
      {{"app", "get-versions"}, "rollwise", {"app", "get-versions"}},
      {{"--", "get-versions"}, "rollwise", {"--", "get-versions"}},
      {{"Get-Versions", "x"}, "rollwise", {"Get-Versions", "x"}},
      {{"get-ver", "x"}, "rollwise", {"get-ver", "x"}},
      // -i is a switch, so it does not take the word after it.
      {{"-i", "get-versions", "x"}, "get-versions", {"-i", "x"}},
      // -v takes a value; with two or more words after it, the scan goes on.
      {{"-v", "abc", "get-versions", "x"}, "get-versions", {"-v", "abc", "x"}},
      {{"-v", "get-versions", "x"}, "rollwise", {"-v", "get-versions", "x"}},
      // With no more than one word after a value-taking option, the scan stops.
      {{"-v", "get-versions"}, "rollwise", {"-v", "get-versions"}},
      {{"--version", "get-versions"}, "rollwise", {"--version", "get-versions"}},
      // The help option is not attached yet, so it takes the next word along.
      {{"--help", "get-versions"}, "rollwise", {"--help", "get-versions"}},
      {{"-h", "get-versions", "x"}, "rollwise", {"-h", "get-versions", "x"}},
      // An option the command does not have counts as taking a value.
      {{"-x", "a", "get-versions"}, "get-versions", {"-x", "a"}},
      {{"-x", "get-versions"}, "rollwise", {"-x", "get-versions"}},
      {{"-x", "a", "get-versions", "b"}, "get-versions", {"-x", "a", "b"}},
      {{"--version=abc", "get-versions", "x"}, "get-versions", {"--version=abc", "x"}},
      {{"-iv", "get-versions", "x"}, "get-versions", {"-iv", "x"}},
      {{"--ignore-upgrage", "get-versions"}, "get-versions", {"--ignore-upgrage"}},
      {{"-", "get-versions"}, "get-versions", {"-"}},
      {{"", "get-versions"}, "rollwise", {"", "get-versions"}},
  };
  for (const FindCase& c : cases) {
    Tree tree;
    const cli::internal::Found found = FindCommand(tree.root, c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The path ends in the command found. It holds at least root, even for no arguments, so back()
    // is valid.
    EXPECT_EQ(found.path.back()->name, c.command);
    EXPECT_EQ(found.args, c.rest);
  }
}

// Fields left out of a case mean no positionals and untouched variables. When error is set, the
// others state what was already applied before the bad option: "-ixv" has switched ignore on by
// the time x fails.
struct ParseCase {
  std::vector<std::string> args;
  std::string error;  // empty when every option word is good
  std::vector<std::string> positionals;
  bool ignore = false;
  // Empty both when the option is absent and when it was given an empty value, as in "--version=".
  std::string version;
  bool help = false;
};

TEST(ParseFlags, AppliesEveryOptionInOrder) {
  const ParseCase cases[] = {
      {{"app"}, "", {"app"}},
      {{"app", "-v", "abc"}, "", {"app"}, false, "abc"},
      {{"-v", "abc", "app"}, "", {"app"}, false, "abc"},
      {{"-v", "a", "app", "-v", "b"}, "", {"app"}, false, "b"},
      {{"-vabc", "app"}, "", {"app"}, false, "abc"},
      {{"-v=abc", "app"}, "", {"app"}, false, "abc"},
      {{"-v=", "app"}, "", {"app"}, false, "="},
      {{"-iv", "abc", "app"}, "", {"app"}, true, "abc"},
      {{"-ivabc", "app"}, "", {"app"}, true, "abc"},
      {{"-v", "-i", "app"}, "", {"app"}, false, "-i"},
      {{"--version", "abc", "app"}, "", {"app"}, false, "abc"},
      {{"--version=abc", "app"}, "", {"app"}, false, "abc"},
      {{"--version=", "app"}, "", {"app"}, false, ""},
      {{"--version=a=b", "app"}, "", {"app"}, false, "a=b"},
      {{"-v", "", "app"}, "", {"app"}, false, ""},
      {{"app", "-i"}, "", {"app"}, true},
      {{"-ii", "app"}, "", {"app"}, true},
      {{"--ignore-upgrage", "app"}, "", {"app"}, true},
      {{"-i", "--ignore-upgrage=false", "app"}, "", {"app"}, false},
      {{"--ignore-upgrage=T", "app"}, "", {"app"}, true},
      {{"-i=0", "app"}, "", {"app"}, false},
      {{"-"}, "", {"-"}},
      {{"--", "-i", "--version"}, "", {"-i", "--version"}},
      {{"a", "--", "b"}, "", {"a", "b"}},
      {{"app", "--help"}, "", {"app"}, false, "", true},
      {{"-h"}, "", {}, false, "", true},
      // Errors, each with its exact text.
      {{"--ignore-upgrade"}, "unknown flag: --ignore-upgrade"},
      {{"--ignore"}, "unknown flag: --ignore"},
      {{"--vers=1"}, "unknown flag: --vers"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-ixv"}, "unknown shorthand flag: 'x' in -xv", {}, true},
      // What the user typed is shown escaped where it would not print as itself.
      {{"-\x01"}, "unknown shorthand flag: '\\x01' in \"-\\x01\""},
      {{"--a\x1b]0;x\x07"}, "unknown flag: \"--a\\x1b]0;x\\a\""},
      {{"---\x1b[2J"}, "bad flag syntax: \"---\\x1b[2J\""},
      {{"-ix\x1b[2J"}, "unknown shorthand flag: 'x' in \"-x\\x1b[2J\"", {}, true},
      {{"-\xc3\xa9"}, "unknown shorthand flag: '\xc3\x83' in -\xc3\xa9"},
      {{"-'"}, "unknown shorthand flag: '\\'' in -'"},
      {{"--version"}, "flag needs an argument: --version"},
      {{"app", "-v"}, "flag needs an argument: 'v' in -v", {"app"}},
      {{"-iv"}, "flag needs an argument: 'v' in -v", {}, true},
      {{"--ignore-upgrage=yes"},
       "invalid argument \"yes\" for \"-i, --ignore-upgrage\" flag: parsing \"yes\": invalid syntax"},
      {{"--ignore-upgrage="},
       "invalid argument \"\" for \"-i, --ignore-upgrage\" flag: parsing \"\": invalid syntax"},
      {{"-i=\n"},
       "invalid argument \"\\n\" for \"-i, --ignore-upgrage\" flag: parsing \"\\n\": invalid syntax"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-="}, "unknown shorthand flag: '=' in -="},
      // The first bad option stops parsing, so a later help option is not seen.
      {{"--bad", "--help"}, "unknown flag: --bad"},
      {{"--help", "--bad"}, "unknown flag: --bad", {}, false, "", true},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Tree tree;
    const cli::internal::Parsed parsed = ParseFlags(FlagsWithHelp(tree.root, &tree.help), c.args);
    EXPECT_EQ(parsed.error, c.error.empty() ? std::nullopt : std::optional<std::string>(c.error));
    EXPECT_EQ(parsed.positionals, c.positionals);
    EXPECT_EQ(tree.ignore, c.ignore);
    EXPECT_EQ(tree.version, c.version);
    EXPECT_EQ(tree.help, c.help);
  }
}

// ParseBool returns an optional, and an empty optional equals neither true nor false. An
// unrecognised spelling therefore fails the first two loops instead of passing as false.
TEST(ParseFlags, ReadsEveryBooleanSpelling) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"})
    EXPECT_EQ(cli::internal::ParseBool(yes), true) << yes;
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"})
    EXPECT_EQ(cli::internal::ParseBool(no), false) << no;
  // Mixed case such as tRUE is refused and a leading blank is not trimmed. A refused text is what
  // ParseFlags reports as "invalid syntax" for "--ignore-upgrage=yes".
  for (const char* neither : {"", "yes", "no", "tRUE", "2", " true"})
    EXPECT_FALSE(cli::internal::ParseBool(neither).has_value()) << neither;
}

}  // namespace
