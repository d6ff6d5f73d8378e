// SPDX-License-Identifier: MIT
// rollwise against the real flatpak with the remote served over HTTP from
// 127.0.0.1, as flathub serves its own, each request slowed down: flatpak
// fetches one commit a request, so the history takes seconds to read. The
// listing and the rollback come out as from the file remote, and the
// progress line shows on a terminal only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "support/sandbox.h"

namespace {

using harness::Outcome;
using testing::HasSubstr;

constexpr int kBuilds = 12;

struct HttpRemote : testing::Test {
  harness::Sandbox sandbox;
  harness::TempDir dir;
  std::unique_ptr<harness::Started> server;

  void SetUp() override {
    if (!harness::Exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    if (const std::string why = sandbox.make(kBuilds); !why.empty()) GTEST_SKIP() << why;
    const std::string option = harness::Option(sandbox.defaultInstallation());
    // The file remote's folder, served from now on over HTTP at 0.15 s a request.
    const Outcome remotes = sandbox.flatpak({"remotes", option, "--columns=name,url"});
    const size_t url = remotes.out.find("file://");
    ASSERT_NE(url, std::string::npos) << remotes.out << remotes.err;
    const std::string repo = remotes.out.substr(url + 7, remotes.out.find('\n', url) - url - 7);
    server = std::make_unique<harness::Started>(harness::Launch{
        .argv = {"/usr/bin/python3", harness::SourceDir() + "/tests/fixture/http-remote.py", repo, "--delay", "0.15",
                 "--port-file", dir / "port"},
        .out = dir / "server.out",
        .err = dir / "server.err"});
    for (int i = 0; i < 500 && !harness::Exists(dir / "port"); ++i) ::usleep(10000);
    const std::string port = harness::ReadFile(dir / "port");
    ASSERT_FALSE(port.empty()) << harness::ReadFile(dir / "server.err");
    const std::string address = "http://127.0.0.1:" + port.substr(0, port.find('\n')) + "/";
    const Outcome moved = sandbox.flatpak({"remote-modify", option, "--url=" + address, "flathub"});
    ASSERT_EQ(moved.status, 0) << moved.err;
  }

};

TEST_F(HttpRemote, ListsTheHistoryAsFromAFileWithNothingElseOnAPipe) {
  const Outcome outcome = sandbox.run({"rollwise", "get-versions", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  const std::vector<std::string> lines = harness::Lines(outcome.out);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kBuilds));
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_THAT(lines[i], testing::EndsWith(" Version: " + sandbox.commits()[i]));
}

TEST_F(HttpRemote, RollsBackWithTheProgressShownOnTheTerminal) {
  const Outcome outcome = sandbox.runOnTerminal({"y"}, {"rollwise", "org.test.Hello"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  // A line redrawn in place while the history came, gone before the rest.
  EXPECT_THAT(outcome.out, testing::ContainsRegex("\r\033\\[KReading the history of org.test.Hello from flathub"
                                                  "\u2026 [0-9]+ builds?, [0-9]+ s"));
  EXPECT_THAT(outcome.out, HasSubstr("\r\033[KDowngrading  org.test.Hello to  " + sandbox.commits()[1] + "\r\n"));
  EXPECT_THAT(outcome.out, HasSubstr("Text was: \r\nDowngrade successful!\r\n"));
  EXPECT_EQ(sandbox.installedCommit(), sandbox.commits()[1]);
}

}  // namespace
