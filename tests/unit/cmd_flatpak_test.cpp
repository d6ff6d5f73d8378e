// SPDX-License-Identifier: MIT
// The flatpak bridge's reading of which installations hold an app, and the
// command it gives the user to lift a mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/flatpak.h"

namespace {

using rollwise::Installation;

std::vector<std::string> optionsOf(const std::vector<Installation>& installations) {
  std::vector<std::string> options;
  for (const Installation& installation : installations) options.push_back(rollwise::InstallationOption(installation));
  return options;
}

TEST(Bridge, ReadsTheInstallationsThatHoldTheApp) {
  struct Case {
    const char* name;
    std::string listing;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"flatpak's rows, in its order",
       "org.test.Hello\tsystem\norg.other.App\tsystem\norg.test.Hello\tuser\norg.test.Hello\tsystem (extra)\n",
       {"--system", "--user", "--installation=extra"}},
      {"two branches in one installation come once", "org.test.Hello\tuser\norg.test.Hello\tuser\n", {"--user"}},
      {"the identifier exactly", "org.test.HelloWorld\tuser\norg.test\tuser\n org.test.Hello\tuser\n", {}},
      {"padding and a line end around the installation", "org.test.Hello\t user \r\n", {"--user"}},
      {"no final newline", "org.test.Hello\tsystem", {"--system"}},
      {"rows that are no rows", "org.test.Hello\norg.test.Hello user\n\t\n\n", {}},
      {"installations flatpak does not name so", "org.test.Hello\tSystem\norg.test.Hello\tsystem ()\n", {}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(optionsOf(rollwise::ParseInstallations(c.listing, "org.test.Hello")), c.options);
  }
}

TEST(Bridge, GivesTheMaskRemovalForTheInstallationItIsIn) {
  EXPECT_EQ(rollwise::MaskRemovalCommand("org.test.Hello", std::nullopt), "flatpak mask --remove org.test.Hello");
  EXPECT_EQ(rollwise::MaskRemovalCommand("org.test.Hello", Installation{Installation::Kind::System, ""}),
            "flatpak mask --remove org.test.Hello");
  EXPECT_EQ(rollwise::MaskRemovalCommand("org.test.Hello", Installation{Installation::Kind::User, ""}),
            "flatpak mask --remove --user org.test.Hello");
  EXPECT_EQ(rollwise::MaskRemovalCommand("org.test.Hello", Installation{Installation::Kind::Named, "extra"}),
            "flatpak mask --remove --installation=extra org.test.Hello");
}

}  // namespace
