// SPDX-License-Identifier: MIT
// The run state: whatever the options of the command tree and the root
// handler write is put back as the program starts, so that one process can
// decide one command line after another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/root.h"

namespace {

// Every command of the tree under `command`, itself first.
std::vector<const cli::Command*> commandsUnder(const cli::Command& command) {
  std::vector<const cli::Command*> all = {&command};
  for (const cli::Command* sub : command.subcommands) {
    const std::vector<const cli::Command*> below = commandsUnder(*sub);
    all.insert(all.end(), below.begin(), below.end());
  }
  return all;
}

TEST(RunState, ResetPutsBackWhatEveryOptionAndTheHandlerSet) {
  // Through the table rather than by name, so that a new option's
  // variable is held to it too. Every option starts unset.
  rollwise::PkgName = "org.test.Hello";
  for (const cli::Command* command : commandsUnder(rollwise::rootCmd)) {
    for (const cli::Flag& flag : command->flags) {
      if (flag.switchValue != nullptr) *flag.switchValue = true;
      if (flag.textValue != nullptr) *flag.textValue = "abc";
      if (flag.given != nullptr) *flag.given = true;
    }
  }
  rollwise::ResetRunState();
  EXPECT_EQ(rollwise::PkgName, "");
  for (const cli::Command* command : commandsUnder(rollwise::rootCmd)) {
    for (const cli::Flag& flag : command->flags) {
      SCOPED_TRACE(command->name + " --" + flag.name);
      if (flag.switchValue != nullptr) {
        EXPECT_FALSE(*flag.switchValue);
      }
      if (flag.textValue != nullptr) {
        EXPECT_EQ(*flag.textValue, "");
      }
      if (flag.given != nullptr) {
        EXPECT_FALSE(*flag.given);
      }
    }
  }
}

}  // namespace
