// SPDX-License-Identifier: MIT
// What the user named, against flatpak's list of installed refs and its
// mask patterns: which installations hold it, and which masks keep it.
#include <gtest/gtest.h>

#include <chrono>

#include <string>
#include <vector>

#include "cmd/flatpak.h"
#include "cmd/ref.h"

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
  if (!name) return {"(not a ref)"};
  for (const Installation& in : rollwise::InstallationsOf(rollwise::RefsNamed(*name, rollwise::ParseInstalledRefs(listing))))
    options.push_back(rollwise::InstallationOption(in));
  return options;
}

TEST(Ref, FindsTheInstallationsThatHoldWhatTheWordNames) {
  struct Case {
    std::string word;
    std::vector<std::string> holding;
  };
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
      {"/x86_64/beta", {"(not a ref)"}},
      {"", {"(not a ref)"}},
      {"app/", {"(not a ref)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(installationsHolding(c.word, kListing), c.holding);
  }
}

TEST(Ref, ReadsOnlyTheRowsFlatpakWrites) {
  struct Case {
    const char* name;
    std::string listing;
    std::vector<std::string> holding;
  };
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
    EXPECT_EQ(installationsHolding("org.test.Hello", c.listing), c.holding);
  }
}

TEST(Ref, TellsTheMasksThatKeepARef) {
  const InstalledRef platform = {true, "org.test.Platform", "x86_64", "24.08", {}};
  const InstalledRef app = {false, "org.test.Hello", "x86_64", "beta", {}};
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
  std::string stars;
  for (int i = 0; i < 16; ++i) stars += "*a";
  const InstalledRef ref = {false, "org.test.Hello", "x86_64", std::string(40, 'a'), {}};
  struct Case {
    std::string pattern;
    bool keeps;
  };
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
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(rollwise::ParseMaskPatterns("  org.test.*\n\n  org.test.Hello//beta\r\n"),
            (std::vector<std::string>{"org.test.*", "org.test.Hello//beta"}));
}

TEST(Ref, MasksWhatTheWordNames) {
  EXPECT_EQ(rollwise::MaskPatternFor("org.test.Hello"), "org.test.Hello");
  EXPECT_EQ(rollwise::MaskPatternFor("org.test.Hello//beta"), "org.test.Hello//beta");
  // flatpak takes an empty last part of a pattern for an empty branch.
  EXPECT_EQ(rollwise::MaskPatternFor("org.test.Hello/x86_64/"), "org.test.Hello/x86_64");
  EXPECT_EQ(rollwise::MaskPatternFor("org.test.Hello//"), "org.test.Hello");
}

}  // namespace
