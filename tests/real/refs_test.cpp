// SPDX-License-Identifier: MIT
// rollwise against the real flatpak on refs other than one app's only
// branch: a runtime and its GL extension in two branches, an app on a beta
// branch named as ID//BRANCH and as a full ref, a runtime in both
// installations, a mask set by a wildcard, apps that a build renames, the
// app's locale and debug extensions, a runtime in two arches, words that
// name several refs or end in slashes, and a custom installation.
// Each test builds its own per-user world where that serves, so that they
// run without root.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/sandbox.h"

namespace {

using harness::Installation;
using harness::Outcome;
using harness::Sandbox;
using harness::SandboxOptions;
using testing::HasSubstr;
using testing::Not;

using Commits = std::map<std::string, std::vector<std::string>>;

// A per-user world (or, with `both`, one with the remote in both
// installations) holding the more refs. False when the test cannot go on:
// skipped where the world cannot be made, failed where the refs were not.
class Refs : public testing::Test {
 protected:
  // Fills sandbox, commits and arch, and must come first in each test. A skip or failure recorded
  // in a helper does not end the test that called it, so callers return when this is false;
  // nodiscard keeps them from forgetting.
  [[nodiscard]] bool make(bool both = false) {
    SandboxOptions options;
    // The remote and the app go into the same installations: the per-user one alone, or the system
    // one and the per-user one.
    options.remote = both ? std::vector<Installation>{Installation::System, Installation::User}
                          : std::vector<Installation>{Installation::User};
    options.install = both ? options.remote : std::vector<Installation>{Installation::User};
    if (const std::string why = sandbox.make(options); !why.empty()) {
      // GTEST_SKIP contains a return without a value, which does not compile in a function
      // returning bool. The lambda gives it a void function to leave; make() itself goes on to the
      // return below.
      [&] { GTEST_SKIP() << why; }();
      return false;
    }
    // Keyed by ID//BRANCH, as in "org.test.Platform//24.08", each with its builds newest first:
    // [0] is what a plain install or update brings, [1] the build before it, [2] the oldest.
    commits = sandbox.addRefs();
    if (commits.empty()) {
      ADD_FAILURE() << "more-refs.sh failed";
      return false;
    }
    // at(0) throws when flatpak printed nothing, so the test fails here instead of going on with
    // an invalid arch.
    arch = harness::Lines(sandbox.flatpak({"--default-arch"}).out).at(0);
    return true;
  }

  // The assertion leaves only this helper. After a failed install the calling test still runs on,
  // already marked as failed.
  void install(Installation where, const std::vector<std::string>& refs) {
    std::vector<std::string> args = {"install", harness::Option(where), "-y", "--noninteractive", "flathub"};
    args.insert(args.end(), refs.begin(), refs.end());
    const Outcome installed = sandbox.flatpak(args);
    ASSERT_EQ(installed.status, 0) << installed.err;
  }

  // `flatpak update` as a user runs it, in one installation.
  void updateEverything(Installation where) {
    // No ref is named, so this covers everything in the installation. The tests use it to prove a
    // mask: an unmasked ref that had been rolled back would return to its newest build here.
    const Outcome updated = sandbox.flatpak({"update", harness::Option(where), "-y", "--noninteractive"});
    ASSERT_EQ(updated.status, 0) << updated.err;
  }

  std::string commitOf(const std::string& ref, Installation where = Installation::User) const {
    return sandbox.installedCommit(where, ref);
  }

  Sandbox sandbox;
  // Only the added refs are looked up here; the builds of org.test.Hello on its stable branch come
  // from sandbox.commits().
  Commits commits;
  // flatpak's default arch, needed to spell out full refs such as app/ID/ARCH/BRANCH.
  std::string arch;
};

TEST_F(Refs, RollsBackAndMasksARuntimeAndItsExtensionPerUser) {
  if (!make()) return;
  install(Installation::User, {"org.test.Platform//24.08", "org.test.Platform.GL.default//24.08"});
  const std::vector<std::string>& platform = commits.at("org.test.Platform//24.08");
  const std::vector<std::string>& gl = commits.at("org.test.Platform.GL.default//24.08");

  // Without -v the target is the build before the newest, platform[1]. The extension below is
  // given gl[2] instead, so both ways of choosing a build are tried on runtimes.
  const Outcome runtime = sandbox.runOnTerminal({"y"}, {"rollwise", "-i", "org.test.Platform//24.08"});
  EXPECT_EQ(runtime.status, 0) << runtime.out;
  EXPECT_THAT(runtime.out, HasSubstr("Downgrading  org.test.Platform//24.08 to  " + platform[1] + "\r\n"));
  EXPECT_THAT(runtime.out, HasSubstr("Marked  org.test.Platform//24.08  as ignored for upgrade.\r\n"
                                     "Downgrade successful!\r\n"));

  const Outcome extension =
      sandbox.runOnTerminal({"y"}, {"rollwise", "-i", "-v", gl[2], "org.test.Platform.GL.default//24.08"});
  EXPECT_EQ(extension.status, 0) << extension.out;

  // The expected order is by bytes, not by time of masking: after the common "org.test.Platform",
  // the '.' of the extension sorts before the '/' of the runtime.
  EXPECT_EQ(sandbox.masks(Installation::User),
            (std::vector<std::string>{"org.test.Platform.GL.default//24.08", "org.test.Platform//24.08"}));
  // Had either mask missed its ref, this update would bring that ref back to build [0] and the
  // commit checks below would fail.
  updateEverything(Installation::User);
  EXPECT_EQ(commitOf("org.test.Platform//24.08"), platform[1]);
  EXPECT_EQ(commitOf("org.test.Platform.GL.default//24.08"), gl[2]);
}

TEST_F(Refs, TakesTheOneBranchInstalledOfARuntimeNamedWithoutIt) {
  // The remote holds the extension in two branches, the user one of them.
  if (!make()) return;
  install(Installation::User, {"org.test.Platform.GL.default//24.08"});
  const std::string extension = "org.test.Platform.GL.default";
  const std::vector<std::string>& gl = commits.at(extension + "//24.08");

  const Outcome listed = sandbox.run({"rollwise", "get-versions", extension});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // The comparison is exact, so a build from the branch that is not installed would show up as an
  // extra line.
  EXPECT_EQ(listed.out, "Date: 2022-01-03 03:00:00 Version: " + gl[0] + "\n" +
                            "Date: 2022-01-02 02:00:00 Version: " + gl[1] + "\n" +
                            "Date: 2022-01-01 01:00:00 Version: " + gl[2] + "\n");

  const Outcome downgrade = sandbox.runOnTerminal({"y"}, {"rollwise", "-i", extension});
  EXPECT_EQ(downgrade.status, 0) << downgrade.out;
  EXPECT_THAT(downgrade.out, HasSubstr("Downgrading  " + extension + " to  " + gl[1] + "\r\n"));
  EXPECT_THAT(downgrade.out, HasSubstr("Downgrade successful!\r\n"));
  // The mask is the word as the user gave it, with no branch added, and the update below shows
  // that it still holds the installed branch.
  EXPECT_EQ(sandbox.masks(Installation::User), (std::vector<std::string>{extension}));
  updateEverything(Installation::User);
  EXPECT_EQ(commitOf(extension), gl[1]);
}

TEST_F(Refs, MasksARuntimeInBothInstallationsInBoth) {
  if (!make(true)) return;
  install(Installation::System, {"org.test.Platform//24.08"});
  install(Installation::User, {"org.test.Platform//24.08"});
  const std::string oldest = commits.at("org.test.Platform//24.08")[2];

  // Two answers, because flatpak asks for confirmation once in each installation. One command has
  // to move and mask both copies.
  const Outcome outcome = sandbox.runOnTerminal({"y", "y"}, {"rollwise", "-i", "-v", oldest, "org.test.Platform//24.08"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  for (const Installation where : {Installation::System, Installation::User}) {
    SCOPED_TRACE(harness::Option(where));
    EXPECT_EQ(sandbox.masks(where), (std::vector<std::string>{"org.test.Platform//24.08"}));
    // Updated one installation at a time, so that a mask missing from either shows up under its
    // own trace.
    updateEverything(where);
    EXPECT_EQ(commitOf("org.test.Platform//24.08", where), oldest);
  }
}

TEST_F(Refs, NamesTheCopyThatStayedPutOfAnAppNamedWithItsBranch) {
  if (!make(true)) return;
  // Only the system copy is masked. The per-user copy stays free to move, which gives the mixed
  // result this test is about.
  ASSERT_EQ(sandbox.flatpak({"mask", "--system", "org.test.Hello"}).status, 0);
  const std::string newest = sandbox.commits().front();
  const std::string oldest = sandbox.commits().back();

  // The app is named with its branch while the mask has none. The error must repeat the word as
  // given, but the advice must quote the mask as it was set, or removing it would not work.
  const Outcome outcome = sandbox.runOnTerminal({"y", "y"}, {"rollwise", "-v", oldest, "org.test.Hello//stable"});
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  // Both copies are named: the one that moved and the one that stayed.
  EXPECT_THAT(outcome.out, HasSubstr("Error: flatpak moved org.test.Hello//stable to commit " + oldest +
                                     " in the per-user installation, but left it at commit " + newest +
                                     " in the system installation; nothing was masked.\r\n"
                                     "If it is masked against updates, lift the mask with \"flatpak mask --remove "
                                     "org.test.Hello\" and try again.\r\n"));
  EXPECT_EQ(commitOf("org.test.Hello", Installation::User), oldest);
}

TEST_F(Refs, AdvisesOnTheMasksOfBothInstallationsAtOnceAndMasksNothing) {
  if (!make(true)) return;
  ASSERT_EQ(sandbox.flatpak({"mask", "--system", "org.test.Hello"}).status, 0);
  // A wildcard here and an exact name in the system installation, so that the advice has to find
  // the mask that really applies in each rather than repeat the app's name.
  ASSERT_EQ(sandbox.flatpak({"mask", "--user", "org.test.*"}).status, 0);
  const std::string newest = sandbox.commits().front();
  const std::string oldest = sandbox.commits().back();

  const Outcome held = sandbox.runOnTerminal({"y", "y"}, {"rollwise", "-i", "-v", oldest, "org.test.Hello"});
  EXPECT_EQ(held.status, 1) << held.out;
  const std::string system = "flatpak mask --remove org.test.Hello";
  // The pattern is quoted because a shell could otherwise expand the asterisk to file names. The
  // system command needs no option, as flatpak works on the system installation by default.
  const std::string user = "flatpak mask --remove --user 'org.test.*'";
  EXPECT_THAT(held.out, HasSubstr("Error: flatpak left org.test.Hello at commit " + newest +
                                  " in the system installation and the per-user installation instead of " + oldest +
                                  "; nothing was masked.\r\nIf it is masked against updates, lift the masks with \"" +
                                  system + "\" and \"" + user + "\" and try again.\r\n"));
  // -i was given, yet both lists hold just what the test put there: a downgrade that did not
  // happen adds no mask.
  EXPECT_TRUE(sandbox.masks(Installation::System) == std::vector<std::string>{"org.test.Hello"});
  EXPECT_TRUE(sandbox.masks(Installation::User) == std::vector<std::string>{"org.test.*"});

  // The one piece of advice, followed as given, is all the second try needs.
  for (const std::string& removal : {system, user}) EXPECT_EQ(sandbox.run({"/bin/sh", "-c", removal}).status, 0);
  const Outcome again = sandbox.runOnTerminal({"y", "y"}, {"rollwise", "-i", "-v", oldest, "org.test.Hello"});
  EXPECT_EQ(again.status, 0) << again.out;
  for (const Installation where : {Installation::System, Installation::User}) {
    SCOPED_TRACE(harness::Option(where));
    EXPECT_EQ(commitOf("org.test.Hello", where), oldest);
    // The per-user wildcard is gone, and the exact name that -i added has taken its place.
    EXPECT_EQ(sandbox.masks(where), (std::vector<std::string>{"org.test.Hello"}));
  }
}

TEST_F(Refs, MasksTheLocaleAndDebugExtensionsOfAPerUserApp) {
  // `flatpak list` leaves both out unless given --all.
  if (!make()) return;
  install(Installation::User, {"org.test.Hello.Locale", "org.test.Hello.Debug"});
  const std::vector<std::string>& locale = commits.at("org.test.Hello.Locale//stable");
  const std::vector<std::string>& debug = commits.at("org.test.Hello.Debug//stable");

  // The locale extension goes back one build without -v and the debug extension two with it, so
  // each is checked against a different index below.
  const Outcome previous = sandbox.runOnTerminal({"y"}, {"rollwise", "-i", "org.test.Hello.Locale"});
  EXPECT_EQ(previous.status, 0) << previous.out;
  EXPECT_THAT(previous.out, HasSubstr("Downgrading  org.test.Hello.Locale to  " + locale[1] + "\r\n"));
  const Outcome given = sandbox.runOnTerminal({"y"}, {"rollwise", "-i", "-v", debug[2], "org.test.Hello.Debug"});
  EXPECT_EQ(given.status, 0) << given.out;

  // Debug comes first although it was masked last, since the list is compared in byte order.
  EXPECT_EQ(sandbox.masks(Installation::User), (std::vector<std::string>{"org.test.Hello.Debug", "org.test.Hello.Locale"}));
  updateEverything(Installation::User);
  EXPECT_EQ(commitOf("org.test.Hello.Locale"), locale[1]);
  EXPECT_EQ(commitOf("org.test.Hello.Debug"), debug[2]);
}

TEST_F(Refs, MasksTheLocaleAndDebugExtensionsInBothInstallations) {
  if (!make(true)) return;
  for (const Installation where : {Installation::System, Installation::User})
    install(where, {"org.test.Hello.Locale", "org.test.Hello.Debug"});
  const std::vector<std::string>& locale = commits.at("org.test.Hello.Locale//stable");
  const std::vector<std::string>& debug = commits.at("org.test.Hello.Debug//stable");

  // Each run covers one extension in both installations, hence two answers for each.
  const Outcome previous = sandbox.runOnTerminal({"y", "y"}, {"rollwise", "-i", "org.test.Hello.Locale"});
  EXPECT_EQ(previous.status, 0) << previous.out;
  const Outcome given = sandbox.runOnTerminal({"y", "y"}, {"rollwise", "-i", "-v", debug[2], "org.test.Hello.Debug"});
  EXPECT_EQ(given.status, 0) << given.out;
  for (const Installation where : {Installation::System, Installation::User}) {
    SCOPED_TRACE(harness::Option(where));
    EXPECT_EQ(sandbox.masks(where), (std::vector<std::string>{"org.test.Hello.Debug", "org.test.Hello.Locale"}));
    updateEverything(where);
    EXPECT_EQ(commitOf("org.test.Hello.Locale", where), locale[1]);
    EXPECT_EQ(commitOf("org.test.Hello.Debug", where), debug[2]);
  }
}

TEST_F(Refs, ReadsSlashesPastTheBranchAsFlatpakDoesAndRefusesAPartThere) {
  if (!make()) return;
  const std::vector<std::string>& builds = sandbox.commits();

  // The three slashes leave arch, branch and the part after it empty, so the word has to mean the
  // same as the bare ID.
  const Outcome listed = sandbox.run({"rollwise", "get-versions", "org.test.Hello///"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(harness::Lines(listed.out).size(), builds.size());

  // The first element is made a std::string so that the list has a single element type; a plain
  // literal beside the concatenated string would not compile in this loop.
  for (const std::string& word : {std::string("org.test.Hello//stable/"), "org.test.Hello/" + arch + "/stable/"}) {
    SCOPED_TRACE(word);
    const Outcome rolled = sandbox.runOnTerminal({"y"}, {"rollwise", "-i", "-v", builds.back(), word});
    EXPECT_EQ(rolled.status, 0) << rolled.out;
    // Only the number of masks is checked, not their spelling, since the word ends in a slash. The
    // update that follows shows whether the mask works.
    EXPECT_EQ(sandbox.masks(Installation::User).size(), 1u);
    updateEverything(Installation::User);
    EXPECT_EQ(commitOf("org.test.Hello"), builds.back());
    // Lifted so that the second word starts with no mask and its count of one means its own. The
    // app itself stays at the oldest build, so the second round asks for a build that is already
    // installed.
    for (const std::string& mask : sandbox.masks(Installation::User))
      ASSERT_EQ(sandbox.flatpak({"mask", "--user", "--remove", mask}).status, 0);
  }

  // A part after the branch makes the word invalid. builds[1] is asked for because the app now
  // stands at builds.back(), so a downgrade that went ahead would show in the commit.
  const Outcome refused = sandbox.runOnTerminal({"y"}, {"rollwise", "-v", builds[1], "org.test.Hello/" + arch + "/stable/x"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.out, HasSubstr("names no application or runtime"));
  EXPECT_THAT(refused.out, Not(HasSubstr("Downgrading")));
  EXPECT_EQ(commitOf("org.test.Hello"), builds.back());
}

TEST_F(Refs, RefusesARuntimeInstalledInSeveralBranchesNamedWithoutOne) {
  // org.test.Platform//stable is the app's runtime; two more branches join it.
  if (!make()) return;
  install(Installation::User, {"org.test.Platform//23.08", "org.test.Platform//24.08"});
  const std::vector<std::string>& newer = commits.at("org.test.Platform//24.08");
  // The branches are listed in order and the last one, stable, serves as the example of a word
  // that would work.
  const std::string refusal = "Error: org.test.Platform is installed in more than one branch (23.08, 24.08 and "
                              "stable): name one, as in org.test.Platform//stable\r\n";
  // Listing, rolling back one build and installing a given build must all refuse alike, before
  // anything is announced.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"rollwise", "get-versions", "org.test.Platform"},
           {"rollwise", "org.test.Platform"},
           {"rollwise", "-i", "-v", newer[2], "org.test.Platform"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome outcome = sandbox.runOnTerminal({"y"}, args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.out, HasSubstr(refusal));
    EXPECT_THAT(outcome.out, Not(HasSubstr("Downgrading")));
  }
  // The last of the three commands asked for newer[2], so still being at newer[0] shows that the
  // refusal came before any change.
  EXPECT_EQ(commitOf("org.test.Platform//24.08"), newer[0]);
  EXPECT_TRUE(sandbox.masks(Installation::User).empty());

  // Completion offers the words that name one branch each.
  const Outcome offered = sandbox.run({"rollwise", "__complete", "org.test.P"});
  // The bare ID is not offered, since the commands above refuse it. The list closes with an :end
  // line.
  EXPECT_EQ(offered.out, "org.test.Platform//23.08\norg.test.Platform//24.08\norg.test.Platform//stable\n:end\n");
  // The request refused above goes through once the branch is added, which shows that the missing
  // branch was the only obstacle.
  const Outcome named = sandbox.runOnTerminal({"y"}, {"rollwise", "-i", "-v", newer[2], "org.test.Platform//24.08"});
  EXPECT_EQ(named.status, 0) << named.out;
  EXPECT_EQ(commitOf("org.test.Platform//24.08"), newer[2]);
}

TEST_F(Refs, RollsBackEachArchOfARuntimeAsItsOwn) {
  if (!make()) return;
  if (arch != "x86_64") GTEST_SKIP() << "the second arch of the fixture is i386, beside x86_64";
  const std::string i386 = "org.test.Platform/i386/24.08";
  const std::string native = "org.test.Platform/x86_64/24.08";
  // Both arches of the same branch are installed side by side, so ID//BRANCH alone no longer tells
  // them apart.
  install(Installation::User, {"runtime/" + native, "runtime/" + i386});
  // The map's key has no arch and is used for the native builds, so the i386 commits are read from
  // the remote's log, one a line and newest first.
  const std::vector<std::string> i386Builds =
      harness::Lines(sandbox.flatpak({"remote-info", "--user", "--log", "--show-commit", "flathub", i386}).out);
  ASSERT_EQ(i386Builds.size(), 3u);
  const std::vector<std::string>& nativeBuilds = commits.at("org.test.Platform//24.08");

  // The arch is given without a branch. Of the installed branches of this runtime only one is
  // i386, so that is enough to name a single ref.
  const Outcome listed = sandbox.run({"rollwise", "get-versions", "org.test.Platform/i386"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr(" Version: " + i386Builds[2] + "\n"));
  EXPECT_THAT(listed.out, Not(HasSubstr(nativeBuilds[2])));

  const Outcome rolled = sandbox.runOnTerminal({"y"}, {"rollwise", "-i", "-v", i386Builds[2], i386});
  EXPECT_EQ(rolled.status, 0) << rolled.out;
  // The mask keeps the arch, so it holds the i386 copy alone. The native one was never rolled back
  // and must still be at its newest build after the update.
  EXPECT_EQ(sandbox.masks(Installation::User), (std::vector<std::string>{i386}));
  updateEverything(Installation::User);
  EXPECT_EQ(commitOf(i386), i386Builds[2]);
  EXPECT_EQ(commitOf(native), nativeBuilds[0]);
}

TEST_F(Refs, MasksAnAppInACustomInstallationNamedRuntimes) {
  // The options column of flatpak's list repeats the installation's name,
  // "system (runtimes),current", which holds no runtime marker.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: a custom installation is a system-wide one";
  if (!make()) return;
  std::string config;
  // Entries have the form NAME=value. rfind with position 0 matches only at the start, and the
  // value is all that follows the first '='.
  for (const std::string& entry : sandbox.variables())
    if (entry.rfind("FLATPAK_CONFIG_DIR=", 0) == 0) config = entry.substr(entry.find('=') + 1);
  // Fatal, because this test runs as root and an empty path would put the folder below at the root
  // of the real file system.
  ASSERT_FALSE(config.empty());
  ASSERT_EQ(::mkdir((config + "/installations.d").c_str(), 0755), 0);
  // flatpak reads extra system-wide installations from the .conf files in installations.d. The
  // name in the section header is what --installation takes.
  harness::WriteFile(config + "/installations.d/runtimes.conf",
                     "[Installation \"runtimes\"]\nPath=" + config + "/runtimes\n");
  // The repository lies beside the configuration folder: a config of /w/etc gives /w/repo.
  const std::string repo = config.substr(0, config.rfind('/')) + "/repo";
  ASSERT_EQ(sandbox.flatpak({"remote-add", "--installation=runtimes", "--no-gpg-verify", "flathub", "file://" + repo}).status, 0);
  // The beta branch goes into the custom installation only, while the per-user one has the stable
  // branch, so the ref below names a single copy.
  ASSERT_EQ(sandbox.flatpak({"install", "--installation=runtimes", "-y", "--noninteractive", "flathub", "org.test.Hello//beta"}).status, 0);
  const std::vector<std::string>& beta = commits.at("org.test.Hello//beta");

  const Outcome rolled = sandbox.runOnTerminal({"y"}, {"rollwise", "-i", "-v", beta[2], "app/org.test.Hello//beta"});
  EXPECT_EQ(rolled.status, 0) << rolled.out;
  const Outcome masks = sandbox.flatpak({"mask", "--installation=runtimes"});
  // Compared as flatpak prints it, with each pattern indented by two spaces. The mask keeps the
  // app/ prefix the user typed.
  EXPECT_EQ(harness::Lines(masks.out), (std::vector<std::string>{"  app/org.test.Hello//beta"}));
  EXPECT_TRUE(sandbox.masks(Installation::User).empty());
}

TEST_F(Refs, RollsBackAnAppOnABranchNamedEitherWay) {
  if (!make()) return;
  install(Installation::User, {"org.test.Hello//beta"});
  const std::vector<std::string>& beta = commits.at("org.test.Hello//beta");
  const std::string fullRef = "app/org.test.Hello/" + arch + "/beta";

  // Without -i on purpose: a mask from this run would keep the second one from moving the app on
  // to beta[2].
  const Outcome byBranch = sandbox.runOnTerminal({"y"}, {"rollwise", "org.test.Hello//beta"});
  EXPECT_EQ(byBranch.status, 0) << byBranch.out;
  EXPECT_THAT(byBranch.out, HasSubstr("Downgrading  org.test.Hello//beta to  " + beta[1] + "\r\n"));
  EXPECT_EQ(commitOf("org.test.Hello//beta"), beta[1]);

  const Outcome byRef = sandbox.runOnTerminal({"y"}, {"rollwise", "-i", "-v", beta[2], fullRef});
  EXPECT_EQ(byRef.status, 0) << byRef.out;
  // The mask is the full ref as given, so it covers this branch and arch and leaves the stable
  // branch open to updates.
  EXPECT_EQ(sandbox.masks(Installation::User), (std::vector<std::string>{fullRef}));
  updateEverything(Installation::User);
  EXPECT_EQ(commitOf("org.test.Hello//beta"), beta[2]);
  // The stable branch was never touched.
  EXPECT_EQ(commitOf("org.test.Hello//stable"), sandbox.commits().front());
}

TEST_F(Refs, NamesTheWildcardMaskThatKeptTheBuildAndItsRemovalWorks) {
  if (!make()) return;
  ASSERT_EQ(sandbox.flatpak({"mask", "--user", "org.test.*"}).status, 0);
  const std::string oldest = sandbox.commits().back();

  // Also without -i, so the wildcard stays the only mask and an empty list at the end proves that
  // the advised command removed it.
  const Outcome outcome = sandbox.runOnTerminal({"y"}, {"rollwise", "-v", oldest, "org.test.Hello"});
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  // The advice must name the pattern in force. Removing a mask called org.test.Hello would fail
  // here, as none was ever set.
  const std::string removal = "flatpak mask --remove --user 'org.test.*'";
  EXPECT_THAT(outcome.out, HasSubstr("lift the mask with \"" + removal + "\" and try again.\r\n"));
  // Run as the user would run it, through a shell.
  EXPECT_EQ(sandbox.run({"/bin/sh", "-c", removal}).status, 0);
  EXPECT_TRUE(sandbox.masks(Installation::User).empty());
}

TEST_F(Refs, ReportsAnAppThatThePreviousBuildReplaced) {
  if (!make()) return;
  install(Installation::User, {"org.test.Renamed"});
  // Build 2 is end-of-life-rebased to org.test.New, which flatpak offers to
  // install in its place.
  const Outcome outcome = sandbox.runOnTerminal({"y", "y", "y"}, {"rollwise", "-i", "org.test.Renamed"});
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  EXPECT_THAT(outcome.out, HasSubstr("Error: flatpak removed or replaced org.test.Renamed in the per-user "
                                     "installation during the update"));
  EXPECT_THAT(outcome.out, Not(HasSubstr("Downgrade successful!")));
  // -i was given, but the app is no longer there to be held at the chosen build, so no mask may be
  // left behind.
  EXPECT_TRUE(sandbox.masks(Installation::User).empty());
}

TEST_F(Refs, ListsTheNewestBuildWholeWhenItIsEndOfLifeRebased) {
  if (!make()) return;
  const std::vector<std::string>& ending = commits.at("org.test.Ending//stable");
  const Outcome listed = sandbox.run({"rollwise", "get-versions", "org.test.Ending"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // The whole output is compared, so the newest build must have its date and commit on one line
  // like the others, and no text about the rebase may slip in.
  EXPECT_EQ(listed.out, "Date: 2022-01-03 03:00:00 Version: " + ending[0] + "\n" +
                            "Date: 2022-01-02 02:00:00 Version: " + ending[1] + "\n" +
                            "Date: 2022-01-01 01:00:00 Version: " + ending[2] + "\n");
}

}  // namespace
