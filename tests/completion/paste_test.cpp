// SPDX-License-Identifier: MIT
// The advice pasted into interactive shells: where flatpak lists an
// installation whose name is made of shell syntax, the mask removal that
// rollwise suggests, typed into bash, zsh and fish under tmux, runs
// nothing and hands flatpak exactly the words meant. A name holding
// anything beyond printable ASCII gets no command at all, since a line
// editor may change such characters (zsh makes U+E027 a quote, fish drops
// U+F601): the advice names it in words, escaped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "completion/shells.h"
#include "support/harness.h"

namespace {

using completion::Shell;
using completion::World;

struct Name {
  std::string name;   // the installation's name, as flatpak lists it
  std::string shown;  // for a name with no command: how the advice shows it
};

const Name kNames[] = {
    {"x;touch ran-a;#", ""},
    {"x$HOME", ""},
    {"x$(touch ran-b)$HOME", ""},
    {"x`touch ran-c`", ""},
    {"x'\"\\$HOME\\", ""},
    {"x!!touch ran-d", ""},
    {"x\ue027;touch\ue020ran-e;\ue027", "\"x\\ue027;touch\\ue020ran-e;\\ue027\""},
    {"x\uf601y", "\"x\\uf601y\""},
    {"x\ufdd0y", "\"x\\ufdd0y\""},
};

// The command the removal advice quotes, or nothing.
std::string adviceCommand(const std::string& err) {
  const std::string before = "lift the mask with \"";
  const std::string command = "flatpak mask --remove ";
  const size_t start = err.find(before + command);
  const size_t end = err.rfind("\" and try again.");
  if (start == std::string::npos || end == std::string::npos || end < start) return "";
  return err.substr(start + before.size(), end - start - before.size());
}

bool ranSomething(const std::string& home) {
  for (const auto& entry : std::filesystem::directory_iterator(home))
    if (entry.path().filename().string().starts_with("ran-")) return true;
  return false;
}

class PastedAdvice : public testing::TestWithParam<Shell> {};

TEST_P(PastedAdvice, RunsNothingAndRemovesTheMaskMeant) {
  const Shell shell = GetParam();
  if (const std::string why = completion::Missing(shell, true); !why.empty()) GTEST_SKIP() << why;
  for (const Name& n : kNames) {
    SCOPED_TRACE(n.name);
    harness::FakeFlatpak fake;
    fake.set("list", "stdout", "org.test.Hello/x86_64/stable\tsystem (" + n.name + ")\tsystem (" + n.name + "),current\n");
    fake.set("mask", "stdout", "  org.test.Hello\n");
    fake.set("update", "script", "");
    fake.set("info", "stdout", "newest\n");
    const harness::Outcome advised = fake.run({"-v", "oldest", "org.test.Hello"});
    ASSERT_EQ(advised.status, 1);
    const std::string command = adviceCommand(advised.err);
    if (!n.shown.empty()) {
      EXPECT_EQ(command, "") << advised.err;
      EXPECT_THAT(advised.err, testing::HasSubstr("\"flatpak mask --remove\" on the mask \"org.test.Hello\" of the "
                                                  "installation " + n.shown + " and try again."));
      continue;
    }
    ASSERT_THAT(command, testing::StartsWith("flatpak mask --remove ")) << advised.err;
    fake.forgetCalls();
    const World world(shell, true, {}, fake.dir() + "/bin");
    const completion::Shown shown = world.typeAndRun(command);
    SCOPED_TRACE("the screen:\n" + shown.screen);
    EXPECT_FALSE(ranSomething(world.dir() + "/home")) << "the pasted advice ran something";
    // fish's own completions for flatpak may ask it things while the line
    // is typed; the line itself runs one mask.
    std::vector<std::vector<std::string>> masks;
    for (const harness::FakeFlatpak::Call& call : fake.calls())
      if (!call.args.empty() && call.args[0] == "mask") masks.push_back(call.args);
    EXPECT_EQ(masks, (std::vector<std::vector<std::string>>{
                         {"mask", "--remove", "--installation=" + n.name, "org.test.Hello"}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, PastedAdvice, testing::Values(Shell::BashPlain, Shell::Zsh, Shell::Fish),
                         [](const testing::TestParamInfo<Shell>& param) { return completion::Name(param.param); });

}  // namespace
