// SPDX-License-Identifier: MIT
// What the user named, against flatpak's list of installed refs and its
// mask patterns: which installations hold it, and which masks keep it.
#include <gtest/gtest.h>

#include <chrono>

#include <string>
#include <vector>

#include "cmd/flatpak.h"
#include "cmd/ref.h"
#include "support/mask_patterns.h"

namespace {

using rollwise::InstalledRef;
using rollwise::Installation;

// Apps and runtimes, in the system, per-user and a named installation, as
// flatpak's list prints them.
constexpr const char* kListing =
    "org.test.Hello/x86_64/stable\tsystem\tsystem,current\n"
    "org.test.Hello/x86_64/beta\tuser\tuser,current\n"
    "org.test.Platform/x86_64/23.08\tuser\tuser,runtime\n"
    "org.test.Platform/x86_64/24.08\tsystem (extra)\tsystem (extra),runtime\n"
    "org.test.Platform/aarch64/24.08\tuser\tuser,runtime\n"
    "org.test.Platform.GL.default/x86_64/24.08\tuser\tuser,runtime\n"
    "org.test.HelloWorld/x86_64/stable\tuser\tuser,current\n";

// "--user" and the like, in the order the installations first hold the ref.
std::vector<std::string> installationsHolding(const std::string& word, const std::string& listing) {
  std::vector<std::string> options;
  const std::optional<rollwise::RefName> name = rollwise::ParseRefName(word);
  // A word that does not parse yields a marker, so that a case can tell it from a well-formed word
  // that nothing installed matches, which yields an empty list. The early return also keeps the
  // loop below from dereferencing an empty optional.
  if (!name) return {"(not a ref)"};
  // Three stages: the listing becomes refs, the refs are narrowed to those the word names, and
  // these are reduced to their installations, each once. For org.test.Platform in kListing the
  // matches lie in user, extra and user again, which gives --user and then --installation=extra.
  for (const Installation& in : rollwise::InstallationsOf(rollwise::RefsNamed(*name, rollwise::ParseInstalledRefs(listing))))
    options.push_back(rollwise::InstallationOption(in));
  return options;
}

// kListing holds near neighbours to prove that an id is compared whole. If org.test.Hello//stable
// matched by prefix, the org.test.HelloWorld row would add --user to the expected --system;
// org.test.Platform.GL.default does the same job for org.test.Platform//24.08 with x86_64 given.
TEST(Ref, FindsTheInstallationsThatHoldWhatTheWordNames) {
  struct Case {
    std::string word;
    // Order counts, since the vectors are compared element by element. org.test.Platform meets its
    // 23.08 row in user first, while org.test.Platform//24.08 skips that row and meets the extra
    // installation first, so the same two options come out reversed.
    std::vector<std::string> holding;
  };
  // An arch or branch left out or left empty matches whatever is installed, and a leading app/ or
  // runtime/ must agree with the kind of the row. Slashes after the branch are ignored, but text
  // after them makes the word no ref, as does an empty id.
  const Case cases[] = {
      {"org.test.Hello", {"--system", "--user"}},
      {"org.test.Hello//beta", {"--user"}},
      {"org.test.Hello//stable", {"--system"}},
      {"org.test.Hello/x86_64", {"--system", "--user"}},
      {"org.test.Hello/x86_64/beta", {"--user"}},
      {"app/org.test.Hello/x86_64/beta", {"--user"}},
      {"runtime/org.test.Hello/x86_64/beta", {}},
      {"org.test.Hello//", {"--system", "--user"}},
      {"org.test.Hello/", {"--system", "--user"}},
      {"org.test.Hello/x86_64/", {"--system", "--user"}},
      // flatpak reads no further than the branch.
      {"org.test.Hello///", {"--system", "--user"}},
      {"org.test.Hello//beta/", {"--user"}},
      {"org.test.Hello/x86_64/beta/", {"--user"}},
      {"app/org.test.Hello/x86_64/beta///", {"--user"}},
      {"org.test.Hello//nightly", {}},
      {"org.test.Platform", {"--user", "--installation=extra"}},
      {"org.test.Platform//24.08", {"--installation=extra", "--user"}},
      {"org.test.Platform/aarch64", {"--user"}},
      {"runtime/org.test.Platform/x86_64/24.08", {"--installation=extra"}},
      {"runtime/org.test.Platform//23.08", {"--user"}},
      {"app/org.test.Platform", {}},
      {"org.test.Platform.GL.default//24.08", {"--user"}},
      {"org.test", {}},
      {"org.test.Hell", {}},
      {"org.test.Hello/x86_64/beta/extra", {"(not a ref)"}},
      {"org.test.Hello/x86_64/beta//extra", {"(not a ref)"}},
      {"/x86_64/beta", {"(not a ref)"}},
      {"", {"(not a ref)"}},
      {"app/", {"(not a ref)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(installationsHolding(c.word, kListing), c.holding);
  }
}

// One unreadable row must not spoil the listing or raise an error: it is passed over, and the rows
// around it still count.
TEST(Ref, ReadsOnlyTheRowsFlatpakWrites) {
  struct Case {
    const char* name;
    std::string listing;
    std::vector<std::string> holding;
  };
  // A row needs a tab between ref and installation, and a ref with id, arch and branch;
  // org.test.Hello/x86_64 followed by a tab and user fails for want of a branch. Spaces around a
  // field and a carriage return at the end are trimmed, and the options column may be absent. An
  // installation must be spelled exactly: System with a capital and system with empty brackets are
  // both refused.
  const Case cases[] = {
      {"two branches in one installation come once",
       "org.test.Hello/x86_64/stable\tuser\tuser\norg.test.Hello/x86_64/beta\tuser\tuser\n", {"--user"}},
      {"padding and a line end", " org.test.Hello/x86_64/stable \t user \r\n", {"--user"}},
      {"no final newline, no options column", "org.test.Hello/x86_64/stable\tsystem", {"--system"}},
      {"rows that are no rows",
       "org.test.Hello\tuser\norg.test.Hello/x86_64/stable user\norg.test.Hello/x86_64\tuser\n\t\n\n", {}},
      {"installations flatpak does not name so",
       "org.test.Hello/x86_64/stable\tSystem\norg.test.Hello/x86_64/stable\tsystem ()\n", {}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The word is the same for each case and does parse, so an empty result can only come from the
    // rows of the listing.
    EXPECT_EQ(installationsHolding("org.test.Hello", c.listing), c.holding);
  }
}

TEST(Ref, ReadsTheRuntimeMarkerAfterTheInstallation) {
  // A custom installation's name is free text, and the options column
  // repeats it in front of the markers.
  struct Case {
    std::string row;
    bool runtime;
  };
  // Two shortcuts would fail here. Searching the column for the text "runtime" is fooled by an
  // installation called runtimes, and splitting it at commas finds a false marker inside system
  // (a,runtime,b). The marker has to be a whole item after the installation's name, though it also
  // counts where the column does not repeat that name.
  const Case cases[] = {
      {"org.test.Hello/x86_64/stable\tsystem (runtimes)\tsystem (runtimes),current\n", false},
      {"org.test.Hello/x86_64/stable\tsystem (runtime)\tsystem (runtime),current\n", false},
      {"org.test.Hello/x86_64/stable\tsystem (a,runtime,b)\tsystem (a,runtime,b),current\n", false},
      {"org.test.Platform/x86_64/stable\tsystem (runtimes)\tsystem (runtimes),runtime\n", true},
      {"org.test.Platform/x86_64/stable\tuser\tuser,runtime\n", true},
      {"org.test.Platform/x86_64/stable\tuser\truntime\n", true},
      {"org.test.Hello/x86_64/stable\tuser\tuser\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const std::vector<InstalledRef> refs = rollwise::ParseInstalledRefs(c.row);
    // The assertion ends the test if the row was not read as exactly one ref; calling front() on
    // an empty vector would be undefined behaviour.
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs.front().runtime, c.runtime);
  }
}

TEST(Ref, RefusesAWordThatNamesSeveralInstalledRefs) {
  // The tail of a listing row, to be put after a ref: its installation and options columns.
  const std::string platform = "\tuser\tuser,runtime\n";
  // 24.08 is listed before 23.08 on purpose. The refusals name 23.08 first, which shows that the
  // choices are sorted and not given in the listing's order.
  const std::string twoBranches =
      "org.test.Platform/x86_64/24.08" + platform + "org.test.Platform/x86_64/23.08\tsystem\tsystem,runtime\n";
  const std::string twoArches = "org.test.Platform/x86_64/24.08" + platform + "org.test.Platform/i386/24.08" + platform;
  // Three refs and not four: there is no i386/23.08. That gap is why org.test.Platform//23.08 and
  // org.test.Platform/i386 each name a single ref here and expect no refusal, while the bare id
  // differs in both arch and branch.
  const std::string both = twoBranches + "org.test.Platform/i386/24.08" + platform;
  struct Case {
    std::string word;
    std::string listing;
    std::string refusal;  // empty: none
  };
  // The refusal names only the parts that differ, and its example is the last choice in sorted
  // order, written without app/ or runtime/. If only the branch differs, the example keeps an arch
  // the user typed and otherwise leaves it empty, as in org.test.Platform//24.08. If the arch
  // differs, the example spells out arch and branch.
  const Case cases[] = {
      {"org.test.Platform", twoBranches,
       "org.test.Platform is installed in more than one branch (23.08 and 24.08): name one, as in "
       "org.test.Platform//24.08"},
      {"runtime/org.test.Platform/", twoBranches,
       "runtime/org.test.Platform/ is installed in more than one branch (23.08 and 24.08): name one, as in "
       "org.test.Platform//24.08"},
      {"org.test.Platform/x86_64", twoBranches,
       "org.test.Platform/x86_64 is installed in more than one branch (23.08 and 24.08): name one, as in "
       "org.test.Platform/x86_64/24.08"},
      {"org.test.Platform", twoBranches + "org.test.Platform/x86_64/stable" + platform,
       "org.test.Platform is installed in more than one branch (23.08, 24.08 and stable): name one, as in "
       "org.test.Platform//stable"},
      {"org.test.Platform", twoArches,
       "org.test.Platform is installed in more than one arch (i386 and x86_64): name one, as in "
       "org.test.Platform/x86_64/24.08"},
      {"org.test.Platform", both,
       "org.test.Platform is installed in more than one arch and branch (i386/24.08, x86_64/23.08 and "
       "x86_64/24.08): name one, as in org.test.Platform/x86_64/24.08"},
      {"org.test.Platform/i386", both, ""},
      // A branch alone is read in flatpak's default arch: where the branch
      // is installed in two, it names neither.
      {"org.test.Platform//24.08", both,
       "org.test.Platform//24.08 is installed in more than one arch (i386 and x86_64): name one, as in "
       "org.test.Platform/x86_64/24.08"},
      {"org.test.Platform//23.08", both, ""},
      {"org.test.Platform//23.08", twoBranches, ""},
      {"org.test.Platform/x86_64/24.08", both, ""},
      // The same ref in two installations is one ref, in each of them.
      {"org.test.Platform",
       "org.test.Platform/x86_64/24.08" + platform + "org.test.Platform/x86_64/24.08\tsystem\tsystem,runtime\n", ""},
      {"org.test.Platform.GL.default", both, ""},
      {"app/org.test.Platform", both, ""},
      {"org.test.Platform/x86_64/24.08/x", both, ""},
      // Branches are whatever the list says; a control in one is shown escaped.
      {"org.test.Platform", "org.test.Platform/x86_64/24.08" + platform + "org.test.Platform/x86_64/b\x1b[2J" + platform,
       "org.test.Platform is installed in more than one branch (24.08 and \"b\\x1b[2J\"): name one, as in "
       "\"org.test.Platform//b\\x1b[2J\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // No ambiguity is compared as an empty string. That covers a word naming one ref, a word
    // naming none, such as app/org.test.Platform, and a word that is no ref at all, such as one
    // with a fourth part.
    EXPECT_EQ(rollwise::AmbiguityOf(c.word, rollwise::ParseInstalledRefs(c.listing)).value_or(""), c.refusal);
  }
}

// The history asked again, of the installation of the first copy: for the
// ref in full where every copy the word names is of one arch and branch,
// and otherwise as the user typed it, never in the first copy's arch.
TEST(Ref, AsksTheHistoryAgainForTheRefInstalledOrAsTyped) {
  const std::string platform = "\tuser\tuser,runtime\n";
  const std::string twoArches = "org.test.Platform/x86_64/24.08" + platform + "org.test.Platform/i386/24.08" + platform;
  // The two copies share a branch but differ in both arch and installation. Completing
  // org.test.Hello from the first row would ask for x86_64, though the per-user copy is aarch64,
  // so the word must stay as typed.
  const std::string inBoth = "org.test.Hello/x86_64/stable\tsystem\tsystem,current\n"
                             "org.test.Hello/aarch64/stable\tuser\tuser,current\n";
  const std::pair<std::string, std::string> oneCopy = {"org.test.Platform", "org.test.Platform/x86_64/24.08" + platform};
  struct Case {
    std::string word, listing, asked;
  };
  // Completion adds to what the user typed and keeps a runtime/ prefix in front.
  // org.test.Hello/aarch64 matches only the second row of inBoth, so its missing branch can be
  // filled in as stable.
  const Case cases[] = {
      {oneCopy.first, oneCopy.second, "org.test.Platform/x86_64/24.08"},
      {"runtime/org.test.Platform", oneCopy.second, "runtime/org.test.Platform/x86_64/24.08"},
      {"app/org.test.Hello", inBoth, "app/org.test.Hello"},
      {"org.test.Platform", twoArches, "org.test.Platform"},
      {"org.test.Hello", inBoth, "org.test.Hello"},
      {"org.test.Hello/aarch64", inBoth, "org.test.Hello/aarch64/stable"},
      // A branch named is the user's word, whatever is installed.
      {"org.test.Platform//24.08", twoArches, "org.test.Platform//24.08"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::optional<rollwise::RefName> name = rollwise::ParseRefName(c.word);
    // The optional is dereferenced just below, so a word that does not parse has to stop the test
    // here.
    ASSERT_TRUE(name);
    // RefToAskAgain is given only the copies that the word names. With the whole listing,
    // unrelated refs would count as differing copies and prevent the completion.
    const std::vector<rollwise::InstalledRef> named = rollwise::RefsNamed(*name, rollwise::ParseInstalledRefs(c.listing));
    EXPECT_EQ(rollwise::RefToAskAgain(c.word, named), c.asked);
  }
}

TEST(Ref, OffersAWordThatNamesOneRef) {
  const std::string user = "\tuser\tuser,runtime\n";
  struct Case {
    const char* name;
    std::string listing;
    // When false, a word carries no more than it needs to be unique: the bare id for one ref, the
    // branch where branches differ, and the arch too where arches differ. When true, the branch is
    // added even to a lone ref, and the i386 and x86_64 copies of 24.08 share the one word
    // org.test.Platform//24.08.
    bool withBranch;
    std::vector<std::string> words;
  };
  // The words come out sorted and without repeats: 23.08 precedes 24.08 though it is listed
  // second, and a ref held by two installations is offered once.
  const Case cases[] = {
      {"one ref each, in two installations",
       "org.test.Hello/x86_64/stable" + user + "org.test.Hello/x86_64/stable\tsystem\tsystem\n"
       "org.test.Platform/x86_64/24.08" + user,
       false, {"org.test.Hello", "org.test.Platform"}},
      {"two branches", "org.test.Platform/x86_64/24.08" + user + "org.test.Platform/x86_64/23.08" + user, false,
       {"org.test.Platform//23.08", "org.test.Platform//24.08"}},
      {"two arches", "org.test.Platform/x86_64/24.08" + user + "org.test.Platform/i386/24.08" + user, false,
       {"org.test.Platform/i386/24.08", "org.test.Platform/x86_64/24.08"}},
      {"a branch asked for", "org.test.Hello/x86_64/stable" + user + "org.test.Platform/i386/24.08" + user +
       "org.test.Platform/x86_64/24.08" + user,
       true, {"org.test.Hello//stable", "org.test.Platform//24.08"}},
      {"nothing", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rollwise::WordsNaming(rollwise::ParseInstalledRefs(c.listing), c.withBranch), c.words);
  }
}

// The patterns that flatpak itself was seen to refuse, or to set and then
// hold the app with or not (the real-flatpak tests hold the table to it).
TEST(Ref, MasksTheAppWithEveryPatternAsFlatpakDoes) {
  const InstalledRef app = {false, "org.test.Hello", "x86_64", "stable", {}};
  for (const harness::MaskPattern& row : harness::kMaskPatterns) {
    SCOPED_TRACE("pattern \"" + row.pattern + "\"");
    // Only Held expects true, so a pattern that flatpak refuses and one that it sets without
    // effect must both come out as not covering the app.
    EXPECT_EQ(rollwise::MaskCovers(row.pattern, app), row.masked == harness::Masked::Held);
  }
}

TEST(Ref, TellsTheMasksThatKeepARef) {
  // One runtime and one app under the same org.test prefix, so each pattern shows both what it
  // holds and what it must leave alone.
  const InstalledRef platform = {true, "org.test.Platform", "x86_64", "24.08", {}};
  const InstalledRef app = {false, "org.test.Hello", "x86_64", "beta", {}};
  // Parts missing from the end of a pattern match anything, so org.test.Platform/x86_64 keeps each
  // branch of that arch. A slash at the end is different: it asks for an empty branch, which the
  // platform's 24.08 is not. A fourth part matches nothing, and a pattern without a star must
  // equal the whole id, so org.test.Platform.GL.default leaves org.test.Platform alone.
  struct Case {
    std::string pattern;
    bool keepsPlatform;
    bool keepsApp;
  };
  // As flatpak 1.14 keeps them back from `flatpak update`.
  const Case cases[] = {
      {"org.test.Platform", true, false},
      {"org.test.*", true, true},
      {"org.*", true, true},
      {"*", true, true},
      {"org.test.Plat*", true, false},
      {"org.*.Hello", false, true},
      {"org.test.Platform//24.08", true, false},
      {"org.test.Platform//23.08", false, false},
      {"org.test.Platform/x86_64", true, false},
      {"org.test.Platform/*/24.08", true, false},
      {"org.test.Platform/x86_64/24.*", true, false},
      {"runtime/org.test.Platform/x86_64/24.08", true, false},
      {"app/org.test.Platform/x86_64/24.08", false, false},
      {"app/org.test.*", false, true},
      {"org.test.Platform/x86_64/", false, false},
      {"org.test.Platform/aarch64", false, false},
      {"org.test.Platform/x86_64/24.08/x", false, false},
      {"org.test.Platform.GL.default", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(rollwise::MaskCovers(c.pattern, platform), c.keepsPlatform);
    EXPECT_EQ(rollwise::MaskCovers(c.pattern, app), c.keepsApp);
  }
}

// A pattern is whatever a mask was set with: one made to backtrack at each
// of its stars is matched as soon as any other, and still matched right.
TEST(Ref, MatchesAPatternOfManyStarsAtOnce) {
  // Sixteen stars, each followed by an a, are matched against a branch of forty. With a final b
  // the match must fail, and plain backtracking would first try every way of sharing out the
  // letters. Three copies in a row need forty-eight of them, more than the branch has, so that
  // case fails by count alone.
  std::string stars;
  for (int i = 0; i < 16; ++i) stars += "*a";
  const InstalledRef ref = {false, "org.test.Hello", "x86_64", std::string(40, 'a'), {}};
  struct Case {
    std::string pattern;
    bool keeps;
  };
  // The short patterns check that speed has not cost correctness. A match spans the whole part, so
  // aaa fails against forty letters while *aa succeeds. In o*o*o each o needs its own letter, and
  // org.test.Hello has only two.
  const Case cases[] = {
      {"org.test.Hello//" + stars + "*b", false},
      {"org.test.Hello//" + stars + "*", true},
      {"org.test.Hello//" + stars, true},
      {"org.test.Hello//" + stars + stars + stars, false},
      {"org.test.Hello//*b*", false},
      {"*.*.*//a*a", true},
      {"o*o*o//*", false},
      {"org.test.Hello//**", true},
      {"org.test.Hello//a*", true},
      {"org.test.Hello//*aa", true},
      {"org.test.Hello//aaa", false},
  };
  // The recursive match took minutes on the first of these; a hang guard,
  // not a measure.
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(rollwise::MaskCovers(c.pattern, ref), c.keeps);
  }
  // The limit covers all the cases together, and a steady clock is used so that a change of the
  // system time cannot upset it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // Each line is one pattern, trimmed of spaces and of its carriage return; blank lines give no
  // pattern, and the order is kept.
  EXPECT_EQ(rollwise::ParseMaskPatterns("  org.test.*\n\n  org.test.Hello//beta\r\n"),
            (std::vector<std::string>{"org.test.*", "org.test.Hello//beta"}));
}

// The word becomes a pattern by dropping the empty parts at its end. Left in place they would ask
// for an empty branch, and the mask would not hold the installed ref.
TEST(Ref, MasksWhatTheWordNames) {
  EXPECT_EQ(rollwise::MaskPatternFor("org.test.Hello"), "org.test.Hello");
  // An empty part in the middle has to stay: without it beta would move into the place of the
  // arch.
  EXPECT_EQ(rollwise::MaskPatternFor("org.test.Hello//beta"), "org.test.Hello//beta");
  // flatpak takes an empty last part of a pattern for an empty branch.
  EXPECT_EQ(rollwise::MaskPatternFor("org.test.Hello/x86_64/"), "org.test.Hello/x86_64");
  EXPECT_EQ(rollwise::MaskPatternFor("org.test.Hello//"), "org.test.Hello");
  EXPECT_EQ(rollwise::MaskPatternFor("org.test.Hello///"), "org.test.Hello");
  // Where all three parts are given, only the closing slash goes.
  EXPECT_EQ(rollwise::MaskPatternFor("org.test.Hello/x86_64/stable/"), "org.test.Hello/x86_64/stable");
}

}  // namespace
