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

// How long each kind of query may take before flatpak is killed, with all
// it started, and rollwise goes on without its answer. Data rather than
// constants, so that a test can make them short; nothing of the program
// itself changes them.
struct QueryLimits {
  // A completion runs while the user waits at the prompt. Listing the local
  // installations takes well under a second; the history query may go to
  // the network, so it gets longer, but neither may hang the shell. The
  // history's limit is the whole request's: the query, then reading and
  // ordering what it gave and writing the answer.
  std::chrono::milliseconds completionList{2000};
  std::chrono::milliseconds completionHistory{5000};
  // A query that serves a check or a report (where the ref is installed,
  // which commit a copy is at, the masks, the newest commit whole) rather
  // than the history the user asked for or the update on the terminal:
  // flatpak answers it from the installation, or with one small request to
  // the remote, and no such answer is worth waiting on for good.
  std::chrono::milliseconds sideQuery{10000};
};
extern QueryLimits Limits;

// The option that points a flatpak command at the installation:
// "--system", "--user" or "--installation=NAME".
std::string InstallationOption(const Installation& installation);

// How a report names it: "the system installation", "the per-user
// installation", "the installation NAME".
std::string DescribeInstallation(const Installation& installation);

// Whether a side query (below) went unanswered because its limit ended it.
bool RanOutOfTime(const process::Result& result);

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
  InstalledRefsQuery(process::Running running, std::chrono::milliseconds timeout)
      : running_(std::move(running)), timeout_(timeout) {}

  // Every installed ref in every installation flatpak knows; nothing when
  // flatpak cannot say. Waits for the answer the first time.
  const std::optional<std::vector<InstalledRef>>& refs();
  // Those of them that the word names; nothing when flatpak cannot say, or
  // the word names no ref at all.
  std::optional<std::vector<InstalledRef>> refsNamed(const std::string& word);
  // Whether refs() would answer at once: flatpak has ended, or was read.
  bool answered() const { return !running_ || running_->ended(); }
  // Waits for the answer, if it has not been had, calling onTick about
  // every tickEvery meanwhile.
  void await(const std::function<void()>& onTick, std::chrono::milliseconds tickEvery);

 private:
  std::optional<process::Running> running_;
  std::chrono::milliseconds timeout_{0};
  std::optional<std::vector<InstalledRef>> refs_;
};

// Starts the list of every installed ref, the locale and debug extensions
// among them, under the side queries' limit unless given another.
InstalledRefsQuery StartInstalledRefsQuery(std::chrono::milliseconds timeout = Limits.sideQuery);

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
  // Called with them once they are known while the query runs (seen at a
  // tick, or read for a second asking), before anything is asked again:
  // a refusal it throws ends the query, and goes on to the caller.
  std::function<void(const std::optional<std::vector<InstalledRef>>&)> onListed;
};

// The commit history from the remote "flathub" of the ref the user named,
// fed to the reader as flatpak writes it. Where flatpak cannot answer that
// (with "flathub" in more than one installation, or with a runtime whose
// remote holds several branches), it is asked once more, of the first
// installation that holds the ref, and for the ref in full when the refs
// installed all have one branch; the reader then starts again. Where none
// holds it, a query that failed beside the list in `wait` is asked once
// more as it was, alone.
HistoryQuery RunHistoryQuery(const std::string& word, HistoryReader& reader, const HistoryWait& wait = {});

// Every installed app and runtime, the locale and debug extensions among
// them, in every installation flatpak knows; nothing when flatpak cannot
// say within the time limit.
std::optional<std::vector<InstalledRef>> InstalledRefs(std::chrono::milliseconds timeout = Limits.sideQuery);

// The refs, apps and runtimes alike, that the word names in every
// installation flatpak knows; nothing when flatpak cannot say within the
// time limit.
std::optional<std::vector<InstalledRef>> InstalledRefsNamed(const std::string& word,
                                                           std::chrono::milliseconds timeout = Limits.sideQuery);

// Updates the application to exactly that commit, on the user's terminal.
process::Result RunUpdate(const std::string& version, const std::string& pkgName);

// The commit of the application as installed now, in flatpak's choice of
// installation or in the one given. A side query.
process::Result RunInstalledCommitQuery(const std::string& pkgName,
                                        const std::optional<Installation>& in = std::nullopt);

// Leaves the ref out of later updates of one installation (of the system
// installation when none is given, as flatpak itself does).
process::Result RunMask(const std::string& word, const std::optional<Installation>& in = std::nullopt);

// flatpak's listing of the mask patterns of one installation (as above). A
// side query.
process::Result RunMaskListing(const std::optional<Installation>& in);

// The words as one command line for the user to paste into a shell: every
// word as text::ShellWord writes it, so that every shell reads it back as
// these words and runs nothing else. Nothing when a word is no printable
// text (a control in a pattern or an installation's name), which no pasted
// line can carry.
std::optional<std::string> PasteableCommand(const std::vector<std::string>& words);

// The command, pasteable, for a sentence: in double quotes, or where it
// cannot be pasted, `inWords`.
std::string SuggestedCommand(const std::vector<std::string>& words, const std::string& inWords);

// The command that lifts those mask patterns again, as PasteableCommand
// writes it; nothing too when a pattern begins with "-", which flatpak
// would take for an option.
std::optional<std::string> MaskRemovalCommand(const std::vector<std::string>& patterns,
                                              const std::optional<Installation>& in);

// The command that sets the mask rollwise sets for the word, for a
// sentence (SuggestedCommand); where it cannot be pasted, the command's
// start and, in words, the pattern and the installation, shown escaped.
std::string MaskCommand(const std::string& word, const std::optional<Installation>& in);

// The command that lifts the mask rollwise sets for the word.
std::optional<std::string> MaskRemovalCommand(const std::string& word, const std::optional<Installation>& in);

// The command that shows the commit installed, as RunInstalledCommitQuery
// asks it, for a sentence (SuggestedCommand).
std::string InstalledCommitCommand(const std::string& pkgName, const std::optional<Installation>& in);

// How the user lifts those masks, for a sentence "lift the mask with …":
// the command in double quotes, or where there is none, the command's
// start and, in words, the patterns and the installation, each shown
// escaped where it needs to be.
std::string MaskRemoval(const std::vector<std::string>& patterns, const std::optional<Installation>& in);

}  // namespace rollwise
