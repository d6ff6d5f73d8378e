// SPDX-License-Identifier: MIT
// Helpers of the fault suites: running rollwise with the fake flatpak under
// a shell script that wires its streams (closed, piped, ...), histories of
// any size with their listings, and fatal reports compared exactly.
#pragma once

#include <string>
#include <vector>

#include "support/harness.h"

namespace faults {

// A history of two builds, "newest" and "oldest", as flatpak prints it.
inline constexpr const char* kTwoBuilds =
    "    Commit: newest\n      Date: 2021-03-06 05:06:07 +0000\n\nHistory:\n\n"
    "    Commit: oldest\n      Date: 2021-03-04 05:06:07 +0000\n";

// The text with the date and time that start a fatal report (at the start
// of any line) replaced by "<stamp>", so that a whole stream can be
// compared exactly.
std::string Stamped(const std::string& text);

// Runs a bash script with the fake first on PATH and LC_ALL as the harness
// sets it. In the script, $ROLLWISE is the program, and $OUT and $ERR are
// files whose contents come back as the outcome's out and err; the script
// redirects to them itself. The status is the script's.
harness::Outcome RunScript(const harness::FakeFlatpak& flatpak, const std::string& script,
                           const harness::Env& env = {});

// The same run in two steps, for a test that acts on rollwise while it
// runs: the launch of the script (its out and err files in `streams`), and
// the outcome once the started script has ended.
harness::Launch ScriptLaunch(const harness::FakeFlatpak& flatpak, const std::string& script,
                             const harness::TempDir& streams, const harness::Env& env = {});
harness::Outcome Finish(harness::Started& started, const harness::TempDir& streams);

// A history of `count` commits "c000000", "c000001", ... dated a second
// apart from 2021-01-01 00:00:00 UTC on, newest first as flatpak prints it.
// `subject` is every entry's Subject line.
std::string History(size_t count, const std::string& subject = "Build");

// What get-versions prints for History(count): newest first.
std::string Listing(size_t count);

// The contents of a file once it is there and ends in a newline, waiting
// for it as long as a test may run.
std::string WaitForFile(const std::string& path);

// True while the process exists (a zombie counts as ended).
bool IsRunning(int pid);

}  // namespace faults
