// SPDX-License-Identifier: MIT
// The command line of the built program: every error with its exact text
// and usage, help on every command, and that nothing runs when either is
// printed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/texts.h"
#include "support/calls.h"
#include "support/harness.h"

namespace {

using harness::FakeFlatpak;
using harness::Outcome;

// One command line the program must reject. The args leave out the program name, so an empty list
// means rollwise was started with no words at all, and message is the text between "Error: " and
// the usage.
struct ErrorCase {
  std::vector<std::string> args;
  std::string message;
  // Held by reference, so the text has to outlive the case. The "help -x" row passes a temporary
  // from substr, which lives as long as the cases array because brace initialization of an
  // aggregate extends it. Moving the rows into a std::vector would leave that reference dangling.
  const std::string& usage;
};

TEST(CommandLine, RejectsBadLinesWithTheMessageAndTheFoundCommandsUsage) {
  const ErrorCase cases[] = {
      {{}, "accepts 1 arg(s), received 0", texts::kRootUsage},
      {{"app", "extra"}, "accepts 1 arg(s), received 2", texts::kRootUsage},
      {{"-i"}, "accepts 1 arg(s), received 0", texts::kRootUsage},
      {{"-v", ""}, "accepts 1 arg(s), received 0", texts::kRootUsage},
      {{"get-versions"}, "accepts 1 arg(s), received 0", texts::kGetVersionsUsage},
      {{"get-versions", "a", "b"}, "accepts 1 arg(s), received 2", texts::kGetVersionsUsage},
      {{"get-versions", "app", "-i"}, "unknown shorthand flag: 'i' in -i", texts::kGetVersionsUsage},
      {{"-v", "xyz", "get-versions", "app"}, "unknown shorthand flag: 'v' in -v", texts::kGetVersionsUsage},
      {{"get-versions", "app", "--version=x"}, "unknown flag: --version", texts::kGetVersionsUsage},
      {{"app", "--ignore-upgrade"}, "unknown flag: --ignore-upgrade", texts::kRootUsage},
      {{"app", "--ignore"}, "unknown flag: --ignore", texts::kRootUsage},
      {{"app", "--vers", "x"}, "unknown flag: --vers", texts::kRootUsage},
      {{"app", "-x"}, "unknown shorthand flag: 'x' in -x", texts::kRootUsage},
      {{"app", "-ixz"}, "unknown shorthand flag: 'x' in -xz", texts::kRootUsage},
      {{"app", "--version"}, "flag needs an argument: --version", texts::kRootUsage},
      {{"app", "-v"}, "flag needs an argument: 'v' in -v", texts::kRootUsage},
      {{"app", "-iv"}, "flag needs an argument: 'v' in -v", texts::kRootUsage},
      {{"app", "--ignore-upgrage=yes"},
       "invalid argument \"yes\" for \"-i, --ignore-upgrage\" flag: parsing \"yes\": invalid syntax",
       texts::kRootUsage},
      {{"app", "---v"}, "bad flag syntax: ---v", texts::kRootUsage},
      {{"app", "--=v"}, "bad flag syntax: --=v", texts::kRootUsage},
      {{"app", "--help", "--bogus"}, "unknown flag: --bogus", texts::kRootUsage},
      {{"help", "-x"}, "unknown shorthand flag: 'x' in -x",
       texts::kHelpHelp.substr(texts::kHelpHelp.find("Usage:"))},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeFlatpak flatpak;
    const Outcome outcome = flatpak.run(c.args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Error: " + c.message + "\n" + c.usage + "\n");
    EXPECT_TRUE(flatpak.calls().empty());
  }
}

struct HelpCase {
  std::vector<std::string> args;
  const std::string& help;
};

TEST(CommandLine, PrintsHelpToStandardOutputAndRunsNothing) {
  const HelpCase cases[] = {
      {{"--help"}, texts::kRootHelp},
      {{"-h"}, texts::kRootHelp},
      {{"app", "--help"}, texts::kRootHelp},
      {{"app", "extra", "-h"}, texts::kRootHelp},
      {{"-v", "xyz", "app", "-i", "--help"}, texts::kRootHelp},
      {{"--help", "get-versions"}, texts::kRootHelp},
      {{"--help=true", "app"}, texts::kRootHelp},
      {{"get-versions", "--help"}, texts::kGetVersionsHelp},
      {{"get-versions", "app", "-h"}, texts::kGetVersionsHelp},
      {{"help"}, texts::kRootHelp},
      {{"help", "get-versions"}, texts::kGetVersionsHelp},
      {{"help", "no-such-command"}, texts::kRootHelp},
      {{"help", "help"}, texts::kHelpHelp},
      {{"help", "--help"}, texts::kHelpHelp},
  };
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeFlatpak flatpak;
    const Outcome outcome = flatpak.run(c.args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.help);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(flatpak.calls().empty());
  }
}

// Starts the binary through a symlink with another file name. The expected usage is the same
// constant as in the error table, so a name taken from argv[0] would show up as a difference.
TEST(CommandLine, ShowsTheRootsFixedNameWhateverTheProgramIsCalled) {
  harness::TempDir dir;
  const std::string renamed = dir / "other-name";
  ASSERT_EQ(::symlink(harness::RollwiseBinary().c_str(), renamed.c_str()), 0);
  // Without arguments the run stops at the argument count, so no fake flatpak is needed here.
  const Outcome outcome = harness::RunInFiles({renamed}, {});
  EXPECT_EQ(outcome.err, "Error: accepts 1 arg(s), received 0\n" + texts::kRootUsage + "\n");
}

struct DispatchCase {
  std::vector<std::string> args;
  calls::Run calls;  // of a fake that answers nothing
};

// The listing, or the rollback of the word to the commit: the update, and
// the check that cannot tell, asked twice, and whether the word is still
// installed at all.
calls::Run listing(const std::string& word) { return calls::ListBesideHistory(word); }
calls::Run rollback(const std::string& commit, const std::string& word) {
  return calls::List() + calls::Update(commit, word) + calls::Check(word) + calls::Check(word) +
         calls::StillInstalled();
}

TEST(CommandLine, DispatchesToTheCommandTheLineNames) {
  const DispatchCase cases[] = {
      {{"get-versions", "org.test.App"}, listing("org.test.App")},
      // The history is asked for the word, and holds no build to go to.
      {{"--", "get-versions"}, listing("get-versions")},
      {{"-v", "xyz", "--", "get-versions"}, rollback("xyz", "get-versions")},
      {{"-v", "xyz", "--", "help"}, rollback("xyz", "help")},
      {{"-v", "xyz", "--", "completion"}, rollback("xyz", "completion")},
      {{"-v", "xyz", "--", "__complete"}, rollback("xyz", "__complete")},
      {{"org.test.App", "-v", "xyz"}, rollback("xyz", "org.test.App")},
      {{"-v", "xyz", "org.test.App"}, rollback("xyz", "org.test.App")},
      {{"-v", "p", "-v", "q", "org.test.App"}, rollback("q", "org.test.App")},
      {{"--version=xyz", "org.test.App"}, rollback("xyz", "org.test.App")},
      {{"-vxyz", "org.test.App"}, rollback("xyz", "org.test.App")},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeFlatpak flatpak;
    // The identifier is installed: a rollback refuses one that is not.
    // The word the listing or the update is asked for.
    const std::vector<calls::Args> made = c.calls.flat();
    const std::string word =
        std::find_if(made.begin(), made.end(), [](const calls::Args& call) { return calls::KindOf(call) != "the list"; })
            ->back();
    flatpak.set("list", "stdout", word + "/x86_64/stable\tsystem\tsystem,current\n");
    flatpak.run(c.args);
    EXPECT_THAT(flatpak, calls::Made(c.calls));
  }
}

// The run ends with the report, exit 1 and nothing on standard output,
// before flatpak is asked anything.
void expectRefusedUnasked(const std::vector<std::string>& args, const std::string& report) {
  FakeFlatpak flatpak;
  const Outcome outcome = flatpak.run(args);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  // The report is read as a regular expression behind the stamp's pattern, so characters such as
  // parentheses or "+" in a new report need escaping. The match must cover all of standard error,
  // which rules out extra lines and a usage text.
  EXPECT_THAT(outcome.err, testing::MatchesRegex(std::string(texts::kStamp) + report));
  EXPECT_TRUE(flatpak.calls().empty());
}

TEST(CommandLine, RefusesAnIdentifierThatFlatpakWouldTakeForAnOption) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--", "--system"}, {"-v", "xyz", "--", "-y"}, {"get-versions", "--", "-x"}, {"-v", "xyz", "-"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    expectRefusedUnasked(args, "Error: \"" + args.back() +
                                   "\" is not an application identifier: flatpak would take a word beginning "
                                   "with \"-\" for an option\n");
  }
}

TEST(CommandLine, RefusesAWordThatNamesNoRefBeforeAskingFlatpakAnything) {
  // flatpak's update drops a part past the branch unread, and its mask
  // refuses the word: neither is left to guess what was meant.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"org.test.Hello/x86_64/stable/extra"}, {"-i", "-v", "xyz", "org.test.Hello///x"},
        {"get-versions", "/x86_64/stable"}, {"-v", "xyz", "app/"}, {""}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    expectRefusedUnasked(args, "Error: \"" + args.back() +
                                   "\" names no application or runtime: name it as ID, ID//BRANCH or "
                                   "ID/ARCH/BRANCH, with app/ or runtime/ in front if need be\n");
  }
}

TEST(CommandLine, RefusesAnEmptyCommitBeforeAskingFlatpakAnything) {
  // A script's -v "$COMMIT" with an empty variable must not get some other
  // build than the one it meant.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-v", "", "org.test.App"}, {"--version=", "org.test.App"},
        {"-v", "xyz", "-v", "", "org.test.App"}, {"org.test.App", "-i", "--version", ""}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    expectRefusedUnasked(args,
                         "Error: the commit given with -v/--version is empty: name a commit, or leave the "
                         "option out to roll back to the previous build\n");
  }
}

}  // namespace
