// SPDX-License-Identifier: MIT
// The flatpak the suite drives, and what of it differs from one version to
// the next. Users have more than one version (Debian 12 moved from 1.14 to
// 1.16, Ubuntu 24.04 has 1.14), so the test command runs this label once
// for each, with the other one unpacked first on PATH: these cases say that
// such a run really drives that flatpak, and pin the version-bound answers
// rollwise's own checks stand in for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

using harness::Outcome;

struct FlatpakVersion : testing::Test {
  harness::Sandbox sandbox;

  void SetUp() override {
    if (const std::string why = sandbox.make(2); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(sandbox.commits().size(), 2u);
  }
};

// The sandbox sets a PATH of its own; the flatpak it runs, and so the one
// rollwise finds there, is still the one first on the suite's PATH.
TEST_F(FlatpakVersion, IsTheOneFirstOnTheSuitesPath) {
  const Outcome ours = harness::RunInFiles({"/usr/bin/env", "flatpak", "--version"}, {});
  ASSERT_EQ(ours.status, 0) << ours.err;
  EXPECT_THAT(ours.out, testing::StartsWith("Flatpak "));
  EXPECT_EQ(sandbox.flatpak({"--version"}).out, ours.out);
}

// A bare --commit= makes flatpak look for an object under a name made of
// whatever its memory held (a different one on each run, in 1.14 and in
// 1.16 alike) and fail, most often naming that object, now and then with
// another error that the garbage name brings about ("Operation not
// supported"); rollwise refuses an empty -v itself rather than hand that
// on. Nothing moves.
TEST_F(FlatpakVersion, FailsABareCommitAndLeavesTheAppAsItWas) {
  const std::string installed = sandbox.installedCommit();
  const Outcome update = sandbox.flatpak({"update", "-y", "--noninteractive", "--commit=", "org.test.Hello"});
  EXPECT_EQ(update.status, 1);
  EXPECT_THAT(update.err, testing::StartsWith("error: "));
  EXPECT_EQ(sandbox.installedCommit(), installed);
}

}  // namespace
