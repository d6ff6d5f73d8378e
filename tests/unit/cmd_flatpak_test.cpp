// SPDX-License-Identifier: MIT
// The commands the flatpak bridge gives the user to lift a mask.
#include <gtest/gtest.h>

#include <string>
#include <optional>
#include <vector>

#include "cmd/flatpak.h"

namespace {

using rollwise::Installation;

TEST(Bridge, GivesTheMaskRemovalForTheInstallationItIsIn) {
  EXPECT_EQ(rollwise::MaskRemovalCommand("org.test.Hello", std::nullopt), "flatpak mask --remove org.test.Hello");
  EXPECT_EQ(rollwise::MaskRemovalCommand("org.test.Hello", Installation{Installation::Kind::System, ""}),
            "flatpak mask --remove org.test.Hello");
  EXPECT_EQ(rollwise::MaskRemovalCommand("org.test.Hello", Installation{Installation::Kind::User, ""}),
            "flatpak mask --remove --user org.test.Hello");
  EXPECT_EQ(rollwise::MaskRemovalCommand("org.test.Hello", Installation{Installation::Kind::Named, "extra"}),
            "flatpak mask --remove --installation=extra org.test.Hello");
  // The patterns found in place, quoted where a shell would expand them.
  EXPECT_EQ(rollwise::MaskRemovalCommand(std::vector<std::string>{"org.test.*", "org.test.Hello//beta", "it's"},
                                         Installation{Installation::Kind::User, ""}),
            "flatpak mask --remove --user 'org.test.*' org.test.Hello//beta 'it'\\''s'");
  EXPECT_EQ(rollwise::MaskRemovalCommand("org.test.Hello/x86_64/", std::nullopt),
            "flatpak mask --remove org.test.Hello/x86_64");
}

// Every word quoted for all four shells, the installation's option among
// them; no command at all where a word has no form a pasted line can carry
// (a control), or where flatpak would take a pattern for an option.
TEST(Bridge, GivesARemovalCommandOnlyWhereEveryWordCanBePasted) {
  const Installation hostile = {Installation::Kind::Named, "x;touch$IFS.PWNED;#"};
  const Installation user = {Installation::Kind::User, ""};
  const Installation controls = {Installation::Kind::Named, "x\x1b]0;t\x07"};
  struct Case {
    std::vector<std::string> patterns;
    Installation in;
    std::optional<std::string> command;
  };
  const Case cases[] = {
      {{"org.test.Hello"}, hostile, "flatpak mask --remove '--installation=x;touch$IFS.PWNED;#' org.test.Hello"},
      {{"org.x//*\\", "org.y"}, user, "flatpak mask --remove --user 'org.x//*'\\\\ org.y"},
      {{"org.test.Hello"}, controls, std::nullopt},
      {{"org.test.Hello\xc2\x9b"}, user, std::nullopt},
      {{"org.test.Hello\n"}, user, std::nullopt},
      {{"--system"}, user, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.value_or("(none)"));
    EXPECT_EQ(rollwise::MaskRemovalCommand(c.patterns, c.in), c.command);
  }
  EXPECT_EQ(rollwise::MaskRemoval({"a\x1b", "b", "c"}, Installation{Installation::Kind::Named, "x"}),
            "\"flatpak mask --remove\" on the masks \"a\\x1b\", \"b\" and \"c\" of the installation x");
  EXPECT_EQ(rollwise::MaskRemoval({"org.test.*"}, Installation{Installation::Kind::User, ""}),
            "\"flatpak mask --remove --user 'org.test.*'\"");
}

}  // namespace
