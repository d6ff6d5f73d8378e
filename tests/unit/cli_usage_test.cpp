// SPDX-License-Identifier: MIT
// Layout of generated usage text: padding of the command list, the flags
// column, and no trailing spaces. The exact texts of rollwise's own commands
// are checked end to end, on the built program.
#include <gtest/gtest.h>

#include "cli/internal.h"

namespace {

using cli::internal::FlagsWithHelp;
using cli::internal::HelpText;
using cli::internal::UsageText;

TEST(Usage, PadsCommandNamesToElevenAtLeast) {
  cli::Command a{.name = "ab", .shortDescription = "short one", .run = [](auto&, auto&) {}};
  cli::Command hidden{.name = "__secret-and-very-long", .shortDescription = "never shown", .hidden = true};
  cli::Command root{.name = "tool", .run = [](auto&, auto&) {}, .subcommands = {&hidden, &a}};
  EXPECT_EQ(UsageText({&root}, FlagsWithHelp(root, nullptr)),
            "Usage:\n"
            "  tool [flags]\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  ab          short one\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for tool\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
}

TEST(Usage, PadsToTheLongestNameAndSortsByName) {
  cli::Command longer{.name = "a-rather-long-one", .shortDescription = "x"};
  cli::Command empty{.name = "b"};  // no description: no trailing spaces either
  cli::Command root{.name = "tool", .subcommands = {&empty, &longer}};
  const std::string usage = UsageText({&root}, FlagsWithHelp(root, nullptr));
  EXPECT_NE(usage.find("Available Commands:\n  a-rather-long-one x\n  b\n"), std::string::npos) << usage;
  // Without a handler the command has no "[flags]" line of its own.
  EXPECT_EQ(usage.rfind("Usage:\n  tool [command]\n", 0), 0u) << usage;
}

TEST(Usage, LinesUpFlagsThreeBeyondTheLongest) {
  bool on = false;
  std::string text;
  cli::Command sub{
      .name = "sub",
      .usageArgs = "[thing]",
      .shortDescription = "Does a thing",
      .longDescription = "Does a thing.\nAt length.",
      .run = [](auto&, auto&) {},
      .flags = {{.name = "zeta", .shorthand = 'z', .kind = cli::FlagKind::Text, .description = "last",
                 .textValue = &text},
                {.name = "no-short", .description = "no letter", .switchValue = &on},
                {.name = "silent", .shorthand = 's', .switchValue = &on}},
  };
  cli::Command root{.name = "tool", .subcommands = {&sub}};
  EXPECT_EQ(HelpText({&root, &sub}, FlagsWithHelp(sub, nullptr)),
            "Does a thing.\nAt length.\n"
            "\n"
            "Usage:\n"
            "  tool sub [thing] [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help          help for sub\n"
            "      --no-short      no letter\n"
            "  -s, --silent\n"
            "  -z, --zeta string   last\n");
}

}  // namespace
