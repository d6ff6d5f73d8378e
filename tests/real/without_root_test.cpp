// SPDX-License-Identifier: MIT
// The per-user world as a contributor without root has it. Run as root, as
// CI runs, the sandbox builds and drives it as the user nobody, so that what
// only an unprivileged flatpak needs (the sandbox's own system bus, an empty
// system installation it cannot create) is tried on every run; run as
// anyone else, it is their own world.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

using harness::Installation;
using harness::Outcome;

TEST(WithoutRoot, ListsRollsBackAndMasksInThePerUserInstallation) {
  harness::Sandbox sandbox;
  harness::SandboxOptions options;
  options.unprivileged = true;
  if (const std::string why = sandbox.make(options); !why.empty()) GTEST_SKIP() << why;
  const std::vector<std::string>& commits = sandbox.commits();
  ASSERT_EQ(commits.size(), 3u);
  ASSERT_EQ(sandbox.defaultInstallation(), Installation::User);
  EXPECT_EQ(sandbox.flatpak({"list", "--system", "--columns=application"}).out, "");

  const Outcome listed = sandbox.run({"rollwise", "get-versions", "org.test.Hello"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "Date: 2021-01-01 03:03:03 Version: " + commits[0] +
                            "\nDate: 2021-01-01 02:02:02 Version: " + commits[1] +
                            "\nDate: 2021-01-01 01:01:01 Version: " + commits[2] + "\n");

  const Outcome downgrade = sandbox.runOnTerminal({"y"}, {"rollwise", "-i", "org.test.Hello"});
  EXPECT_EQ(downgrade.status, 0) << downgrade.out;
  EXPECT_THAT(downgrade.out, testing::HasSubstr("Downgrade successful!"));
  EXPECT_EQ(sandbox.installedCommit(Installation::User), commits[1]);
  EXPECT_EQ(sandbox.masks(Installation::User), std::vector<std::string>{"org.test.Hello"});

  const Outcome update = sandbox.flatpak({"update", "-y", "--noninteractive"});
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(sandbox.installedCommit(Installation::User), commits[1]);
}

}  // namespace
