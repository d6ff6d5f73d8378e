// SPDX-License-Identifier: MIT
// The flatpak bridge.
#include "cmd/flatpak.h"

#include <algorithm>

#include "cmd/lines.h"
#include "output/output.h"

namespace rollwise {
namespace {

constexpr const char* kFlatpak = "flatpak";
constexpr const char* kRemote = "flathub";

// flatpak translates its labels ("Date:" reads "Datum:" under German), and
// its answers that rollwise reads are read by their English words. Only
// such queries run in the C locale: the update and the mask talk to the user
// in the user's language.
constexpr const char* kEnglishLabels = "LC_ALL=C";

// A query under a time limit is a completion's: it offers nothing rather
// than hold more than this.
constexpr size_t kCompletionCapture = 16 << 20;

// The option that points a mask at the installation. The system
// installation is the one flatpak masks in by default, so there it needs
// none.
std::optional<std::string> maskOption(const std::optional<Installation>& in) {
  if (!in || in->kind == Installation::Kind::System) return std::nullopt;
  return InstallationOption(*in);
}

// A pattern as the user can type it back into a shell: as it is when it
// holds nothing a shell would expand ("org.test.*" would be), otherwise in
// single quotes.
std::string shellQuoted(std::string_view word) {
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-/+@%=:,";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string_view::npos) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What is left of a time limit that started when it was made. A zero limit
// is none at all, and so is what is left of it.
class TimeLimit {
 public:
  explicit TimeLimit(std::chrono::milliseconds limit) : limit_(limit) {}

  // Nothing once the time is up.
  std::optional<std::chrono::milliseconds> left() const {
    if (limit_.count() == 0) return limit_;
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_);
    if (used >= limit_) return std::nullopt;
    return limit_ - used;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds limit_;
  Clock::time_point start_ = Clock::now();
};

// A captured query that reads flatpak's English words: standard input and
// error stay on the null device, since this may run while the user is typing
// a command line, and nothing may be read from or written onto that
// terminal. One under a time limit is a completion's, and holds no more than
// it needs.
process::Command captureCommand(std::vector<std::string> args, std::chrono::milliseconds timeout) {
  process::Command command = process::MakeCommand(kFlatpak, std::move(args));
  command.env = {kEnglishLabels};
  command.out = process::Stream::Capture;
  command.timeout = timeout;
  if (timeout.count() > 0) command.maxCapture = kCompletionCapture;
  return command;
}

// The history query itself, in flatpak's choice of installation or in the
// one given, whose option then stands before the remote's name.
HistoryQuery runHistoryQuery(const std::string& ref, const std::optional<Installation>& in,
                             std::chrono::milliseconds timeout) {
  std::vector<std::string> args = {"remote-info", "--log"};
  if (in) args.push_back(InstallationOption(*in));
  args.insert(args.end(), {kRemote, ref});
  process::Command command = captureCommand(std::move(args), timeout);
  // flatpak writes its history a line at a time: the lines gather for a
  // moment in a pipe made to hold a megabyte, and arrive in a few reads.
  command.pipeBytes = 1 << 20;
  command.gatherDelay = std::chrono::milliseconds{2};
  return {process::Run(command), in, ref};
}

// The ref to ask the history of a second time. A name without its branch
// is ambiguous to the remote when it holds several; the installed refs say
// which one the user has, when they all have the same.
std::string refToAskAgain(const std::string& word, const std::vector<InstalledRef>& named) {
  const std::optional<RefName> name = ParseRefName(word);
  if (!name || !name->branch.empty()) return word;
  const InstalledRef& first = named.front();
  const bool oneBranch = std::all_of(named.begin(), named.end(), [&](const InstalledRef& ref) {
    return ref.arch == first.arch && ref.branch == first.branch;
  });
  return oneBranch ? first.id + "/" + first.arch + "/" + first.branch : word;
}

}  // namespace

std::string InstallationOption(const Installation& installation) {
  switch (installation.kind) {
    case Installation::Kind::System: return "--system";
    case Installation::Kind::User: return "--user";
    case Installation::Kind::Named: break;
  }
  return "--installation=" + installation.name;
}

std::string DescribeInstallation(const Installation& installation) {
  switch (installation.kind) {
    case Installation::Kind::System: return "the system installation";
    case Installation::Kind::User: return "the per-user installation";
    case Installation::Kind::Named: break;
  }
  return "the installation " + installation.name;
}

bool TakenForAnOption(std::string_view pkgName) { return pkgName.starts_with('-'); }

void RefuseOptionLikeIdentifier(const std::string& pkgName) {
  if (!TakenForAnOption(pkgName)) return;
  output::Fatal({"Error: \"" + pkgName +
                 "\" is not an application identifier: flatpak would take a word beginning "
                 "with \"-\" for an option"});
}

HistoryQuery RunHistoryQuery(const std::string& word, std::chrono::milliseconds timeout) {
  const TimeLimit limit(timeout);
  HistoryQuery anywhere = runHistoryQuery(word, std::nullopt, timeout);
  // Only a query that flatpak itself ended with a failure is asked again:
  // one ended by a signal (a timeout among them) or never started is not.
  if (anywhere.result.ok() || anywhere.result.outcome != process::Outcome::Exited) return anywhere;
  const std::optional<std::chrono::milliseconds> leftToList = limit.left();
  if (!leftToList) return anywhere;
  const std::optional<std::vector<InstalledRef>> named = InstalledRefsNamed(word, *leftToList);
  const std::optional<std::chrono::milliseconds> leftToAsk = limit.left();
  // The clock has moved on since the time left to list was asked for, which
  // cppcheck takes for the same value.
  // cppcheck-suppress identicalConditionAfterEarlyExit
  if (!named || named->empty() || !leftToAsk) return anywhere;
  HistoryQuery again = runHistoryQuery(refToAskAgain(word, *named), named->front().installation, *leftToAsk);
  // Asked again, the query may fail for reasons of its own; the failure the
  // user is told of is the one of their own command.
  return again.result.ok() ? std::move(again) : std::move(anywhere);
}

process::Result RunNewestCommitQuery(const HistoryQuery& asked) {
  std::vector<std::string> args = {"remote-info", "--show-commit"};
  if (asked.in) args.push_back(InstallationOption(*asked.in));
  args.insert(args.end(), {kRemote, asked.ref});
  return process::Run(captureCommand(std::move(args), std::chrono::milliseconds{0}));
}

std::optional<std::vector<InstalledRef>> InstalledRefs(std::chrono::milliseconds timeout) {
  const process::Result listed =
      process::Run(captureCommand({"list", "--columns=ref,installation,options"}, timeout));
  if (!listed.ok()) return std::nullopt;
  return ParseInstalledRefs(listed.out.view());
}

std::optional<std::vector<InstalledRef>> InstalledRefsNamed(const std::string& word,
                                                           std::chrono::milliseconds timeout) {
  const std::optional<RefName> name = ParseRefName(word);
  if (!name) return std::nullopt;
  const std::optional<std::vector<InstalledRef>> installed = InstalledRefs(timeout);
  if (!installed) return std::nullopt;
  return RefsNamed(*name, *installed);
}

process::Result RunUpdate(const std::string& version, const std::string& pkgName) {
  process::Command command = process::MakeCommand(kFlatpak, {"update", "--commit=" + version, pkgName});
  // flatpak asks for confirmation, and shows its progress, only when its
  // standard input and output are terminals; given anything else it answers
  // "no" by itself. So the update gets the user's own streams.
  command.in = process::Stream::Inherit;
  command.out = process::Stream::Inherit;
  command.err = process::Stream::Inherit;
  command.interactive = true;
  return process::Run(command);
}

process::Result RunInstalledCommitQuery(const std::string& pkgName, const std::optional<Installation>& in) {
  // Asked of one installation, even the system one is named: without an
  // option flatpak shows the per-user copy where there are two.
  std::vector<std::string> args = {"info", "--show-commit"};
  if (in) args.push_back(InstallationOption(*in));
  args.push_back(pkgName);
  return process::Run(captureCommand(std::move(args), std::chrono::milliseconds{0}));
}

process::Result RunMask(const std::string& word, const std::optional<Installation>& in) {
  std::vector<std::string> args = {"mask"};
  if (const std::optional<std::string> option = maskOption(in)) args.push_back(*option);
  args.push_back(MaskPatternFor(word));
  return process::Run(process::MakeCommand(kFlatpak, std::move(args)));
}

std::optional<std::vector<std::string>> MaskPatterns(const std::optional<Installation>& in) {
  std::vector<std::string> args = {"mask"};
  if (const std::optional<std::string> option = maskOption(in)) args.push_back(*option);
  const process::Result listed = process::Run(captureCommand(std::move(args), std::chrono::milliseconds{0}));
  if (!listed.ok()) return std::nullopt;
  std::vector<std::string> patterns;
  ForEachLine(listed.out.view(), [&](std::string_view line) {
    if (const std::string_view pattern = TrimmedAnswer(line); !pattern.empty()) patterns.emplace_back(pattern);
  });
  return patterns;
}

std::string MaskRemovalCommand(const std::vector<std::string>& patterns, const std::optional<Installation>& in) {
  std::string command = "flatpak mask --remove";
  if (const std::optional<std::string> option = maskOption(in)) command += " " + *option;
  // Appended piece by piece: g++ 12 at -O3 takes the temporary of
  // `" " + quoted` for a copy onto itself and fails with -Wrestrict.
  for (const std::string& pattern : patterns) command.append(" ").append(shellQuoted(pattern));
  return command;
}

std::string MaskRemovalCommand(const std::string& word, const std::optional<Installation>& in) {
  return MaskRemovalCommand(std::vector<std::string>{MaskPatternFor(word)}, in);
}

}  // namespace rollwise
