// SPDX-License-Identifier: MIT
// rollwise started with standard streams it cannot use: closed, or a pipe
// whose reader has gone. Its own output and its children's must never land
// anywhere else (a closed descriptor is held by the null device, so that
// nothing opened later takes its place), and each run ends with an exact
// status and report, whole lines only, and no hang.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults/faults.h"
#include "support/calls.h"
#include "support/harness.h"

namespace {

using harness::FakeFlatpak;
using harness::Outcome;

constexpr const char* kHistory = faults::kTwoBuilds;
constexpr const char* kListing =
    "Date: 2021-03-06 05:06:07 Version: newest\n"
    "Date: 2021-03-04 05:06:07 Version: oldest\n";
const std::string kDowngraded =
    "Downgrading  org.test.Hello to  oldest\nflatpak: updating\nText was: \nDowngrade successful!\n";
const std::string kBadStdout = "<stamp> cannot write to standard output: Bad file descriptor\n";

struct Fake : FakeFlatpak {
  Fake() {
    set("remote-info", "stdout", kHistory);
    set("update", "stdout", "flatpak: updating\n");
    set("update", "stderr", "flatpak: progress\n");
    set("update", "script", harness::kInstallsTheCommitGiven);
  }
};

// Where the fake's streams led in one call: "in out err".
std::string wiring(const FakeFlatpak::Call& call) { return call.in + " " + call.out + " " + call.err; }

struct ClosedCase {
  const char* name;
  std::vector<std::string> args;
  std::string closed;  // of "in", "out" and "err"
  int status;
  std::string out, err;
  calls::Run calls;
  std::string update;  // the update's wiring; every other call is a query's
};

TEST(ClosedStreams, KeepEveryOutputWhereItBelongs) {
  const std::vector<std::string> list = {"get-versions", "org.test.Hello"};
  const std::vector<std::string> downgrade = {"-v", "oldest", "org.test.Hello"};
  const calls::Run listed = calls::ListBesideHistory("org.test.Hello");
  const calls::Run downgraded =
      calls::List() + calls::Update("oldest", "org.test.Hello") + calls::Check("org.test.Hello");
  const ClosedCase cases[] = {
      {"listing, input closed", list, "in", 0, kListing, "", listed},
      {"listing, output closed", list, "out", 1, "", kBadStdout, listed},
      {"listing, error closed", list, "err", 0, kListing, "", listed},
      {"listing, input and output closed", list, "in out", 1, "", kBadStdout, listed},
      {"listing, all three closed", list, "in out err", 1, "", "", listed},
      // The update gets our streams: a closed one reaches it as the null
      // device, never as a free descriptor that a file it opens could take,
      // and opened the other way round, so that using it fails as it would
      // on the closed stream.
      {"downgrade, input closed", downgrade, "in", 0, kDowngraded, "flatpak: progress\n", downgraded,
       "null (write-only) file:out file:err"},
      {"downgrade, error closed", downgrade, "err", 0, kDowngraded, "", downgraded,
       "file:in file:out null (read-only)"},
      {"downgrade, input and error closed", downgrade, "in err", 0, kDowngraded, "", downgraded,
       "null (write-only) file:out null (read-only)"},
      // Nothing is changed once the announcement cannot be shown: only the
      // question of which installations hold the app has been asked.
      {"downgrade, output closed", downgrade, "out", 1, "", kBadStdout, calls::List()},
      {"downgrade, all three closed", downgrade, "in out err", 1, "", "", calls::List()},
      {"help, output closed", {"--help"}, "out", 1, "",
       "Error: cannot write to standard output: Bad file descriptor\n", {}},
  };
  for (const ClosedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fake flatpak;
    harness::WriteFile(flatpak.dir() + "/in", "");
    const auto closes = [&](const char* stream) { return c.closed.find(stream) != std::string::npos; };
    std::string script = "exec \"$ROLLWISE\"";
    for (const std::string& arg : c.args) script += " '" + arg + "'";
    script += closes("in") ? " <&-" : " <\"$IN\"";
    script += closes("out") ? " >&-" : " >\"$OUT\"";
    script += closes("err") ? " 2>&-" : " 2>\"$ERR\"";
    const Outcome outcome = faults::RunScript(flatpak, script, {"IN=" + flatpak.dir() + "/in"});
    EXPECT_EQ(outcome.status, c.status) << outcome.error;
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(faults::Stamped(outcome.err), c.err);
    EXPECT_THAT(flatpak, calls::Made(c.calls));
    for (const auto& call : flatpak.calls()) {
      SCOPED_TRACE(calls::Describe({call.args}));
      EXPECT_EQ(wiring(call), calls::KindOf(call.args) == "the update" ? c.update : "null pipe null");
    }
  }
}

// A shell's status for a program killed by SIGPIPE.
constexpr int kKilledByBrokenPipe = 128 + 13;

struct PipeCase {
  const char* name;
  std::vector<std::string> args;
  std::string err;   // when SIGPIPE is ignored (status 1); none when it kills
  calls::Run calls;  // made either way
};

TEST(ClosedPipe, EndsSilentlyOnSigpipeLikeOtherFiltersAndReportsWhenItIsIgnored) {
  // The reader has gone before the first line: a FIFO opened for writing
  // while this shell also held it for reading, then closed for reading.
  const PipeCase cases[] = {
      {"listing", {"get-versions", "org.test.Hello"},
       "<stamp> cannot write to standard output: Broken pipe\n", calls::ListBesideHistory("org.test.Hello")},
      // The downgrade stops at its announcement: flatpak has only been asked
      // which installations hold the app, never to change anything.
      {"downgrade", {"-v", "oldest", "org.test.Hello"},
       "<stamp> cannot write to standard output: Broken pipe\n", calls::List()},
      {"help", {"--help"}, "Error: cannot write to standard output: Broken pipe\n", {}},
  };
  for (const PipeCase& c : cases) {
    for (const bool ignored : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (ignored ? ", SIGPIPE ignored" : ", SIGPIPE default"));
      Fake flatpak;
      harness::TempDir fifo;
      std::string script = "mkfifo \"$FIFO\" && exec 3<>\"$FIFO\" 4>\"$FIFO\" 3<&- || exit 99\n";
      script += std::string("env ") + (ignored ? "--ignore-signal" : "--default-signal") + "=PIPE \"$ROLLWISE\"";
      for (const std::string& arg : c.args) script += " '" + arg + "'";
      script += " >&4 2>\"$ERR\"";
      const Outcome outcome = faults::RunScript(flatpak, script, {"FIFO=" + (fifo / "fifo")});
      EXPECT_EQ(outcome.status, ignored ? 1 : kKilledByBrokenPipe) << outcome.error;
      EXPECT_EQ(faults::Stamped(outcome.err), ignored ? c.err : "");
      EXPECT_THAT(flatpak, calls::Made(c.calls));
    }
  }
}

TEST(ClosedPipe, LeavesTheReaderWholeLinesWhenItStopsReading) {
  // `rollwise get-versions X | head -n 1` over a listing far larger than
  // any pipe holds, so that rollwise is still writing when head leaves.
  const std::string listing = faults::Listing(100000);
  const std::string first = listing.substr(0, listing.find('\n') + 1);
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
    Fake flatpak;
    flatpak.set("remote-info", "stdout", faults::History(100000));
    const std::string script = std::string("env ") + (ignored ? "--ignore-signal" : "--default-signal") +
                               "=PIPE \"$ROLLWISE\" get-versions org.test.Hello 2>\"$ERR\" | head -n 1 >\"$OUT\"\n"
                               "exit \"${PIPESTATUS[0]}\"";
    const Outcome outcome = faults::RunScript(flatpak, script);
    EXPECT_EQ(outcome.status, ignored ? 1 : kKilledByBrokenPipe) << outcome.error;
    EXPECT_EQ(outcome.out, first);
    EXPECT_EQ(faults::Stamped(outcome.err), ignored ? "<stamp> cannot write to standard output: Broken pipe\n" : "");
  }
}

}  // namespace
