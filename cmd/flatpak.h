// SPDX-License-Identifier: MIT
// The flatpak bridge: the command lines rollwise runs, and how each child's
// standard streams are wired. Everything rollwise changes, it changes here.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/history.h"
#include "cmd/lines.h"
#include "cmd/ref.h"
#include "process/run.h"

namespace rollwise {

// The option that points a flatpak command at the installation:
// "--system", "--user" or "--installation=NAME".
std::string InstallationOption(const Installation& installation);

// How a report names it: "the system installation", "the per-user
// installation", "the installation NAME".
std::string DescribeInstallation(const Installation& installation);

// flatpak takes any word beginning with "-" for one of its options, so such
// a word is never handed to it as an application identifier.
bool TakenForAnOption(std::string_view pkgName);

// Ends the process with a fatal report when flatpak would take the
// identifier for one of its options.
void RefuseOptionLikeIdentifier(const std::string& pkgName);

// A history query as it was last asked: flatpak's answer, and what it was
// asked of, which the bridge keeps for the question that follows it.
class HistoryQuery {
 public:
  HistoryQuery(process::Result answer, std::optional<Installation> in, std::string ref)
      : result(std::move(answer)), in_(std::move(in)), ref_(std::move(ref)) {}

  process::Result result;  // its output went to the reader as it came

  // The newest commit whole, of the ref and installation this query was
  // asked of: flatpak cuts it short in the history's header.
  process::Result askNewestCommit() const;

 private:
  std::optional<Installation> in_;  // none: flatpak's own choice
  std::string ref_;
};

// flatpak's list of installed refs, started at once and read when first
// wanted, so that it can run beside another query; read-only, like it.
class InstalledRefsQuery {
 public:
  // One that asks nothing, and so cannot say.
  InstalledRefsQuery() = default;
  explicit InstalledRefsQuery(process::Running running) : running_(std::move(running)) {}

  // Every installed ref in every installation flatpak knows; nothing when
  // flatpak cannot say. Waits for the answer the first time.
  const std::optional<std::vector<InstalledRef>>& refs();
  // Those of them that the word names; nothing when flatpak cannot say, or
  // the word names no ref at all.
  std::optional<std::vector<InstalledRef>> refsNamed(const std::string& word);

 private:
  std::optional<process::Running> running_;
  std::optional<std::vector<InstalledRef>> refs_;
};

// Starts the list of every installed ref (within the timeout, if one is given).
InstalledRefsQuery StartInstalledRefsQuery(std::chrono::milliseconds timeout = std::chrono::milliseconds{0});

// How a history query is waited for.
struct HistoryWait {
  // Bounds the whole, a second asking included; zero waits as long as it takes.
  std::chrono::milliseconds timeout{0};
  // Called about every tickEvery while flatpak runs.
  std::function<void()> onTick;
  std::chrono::milliseconds tickEvery{0};
  // The installed refs, already asked for beside the query, for a second
  // asking to use; none: asked for then.
  InstalledRefsQuery* installed = nullptr;
};

// The commit history from the remote "flathub" of the ref the user named,
// fed to the reader as flatpak writes it. Where flatpak cannot answer that
// (with "flathub" in more than one installation, or with a runtime whose
// remote holds several branches), it is asked once more, of the first
// installation that holds the ref, and for the ref in full when the refs
// installed all have one branch; the reader then starts again.
HistoryQuery RunHistoryQuery(const std::string& word, HistoryReader& reader, const HistoryWait& wait = {});

// Every installed app and runtime in every installation flatpak knows;
// nothing when flatpak cannot say (within the timeout, if one is given).
std::optional<std::vector<InstalledRef>> InstalledRefs(std::chrono::milliseconds timeout = std::chrono::milliseconds{0});

// The refs, apps and runtimes alike, that the word names in every
// installation flatpak knows; nothing when flatpak cannot say (within the
// timeout, if one is given).
std::optional<std::vector<InstalledRef>> InstalledRefsNamed(const std::string& word,
                                                           std::chrono::milliseconds timeout = std::chrono::milliseconds{0});

// Updates the application to exactly that commit, on the user's terminal.
process::Result RunUpdate(const std::string& version, const std::string& pkgName);

// The commit of the application as installed now, in flatpak's choice of
// installation or in the one given.
process::Result RunInstalledCommitQuery(const std::string& pkgName,
                                        const std::optional<Installation>& in = std::nullopt);

// Leaves the ref out of later updates of one installation (of the system
// installation when none is given, as flatpak itself does).
process::Result RunMask(const std::string& word, const std::optional<Installation>& in = std::nullopt);

// The mask patterns of one installation (as above), one a line; nothing
// when flatpak cannot say.
std::optional<std::vector<std::string>> MaskPatterns(const std::optional<Installation>& in);

// The command that lifts those mask patterns again, for the user to run.
std::string MaskRemovalCommand(const std::vector<std::string>& patterns, const std::optional<Installation>& in);

// The command that lifts the mask rollwise sets for the word.
std::string MaskRemovalCommand(const std::string& word, const std::optional<Installation>& in);

}  // namespace rollwise
