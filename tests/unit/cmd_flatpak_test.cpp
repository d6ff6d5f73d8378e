// SPDX-License-Identifier: MIT
// The commands the flatpak bridge gives the user to lift a mask.
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
