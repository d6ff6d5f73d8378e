// SPDX-License-Identifier: MIT
// The flatpak bridge.
#include "cmd/flatpak.h"

#include <algorithm>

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

// Splits off the first line of `rest`, without its newline.
std::string_view takeLine(std::string_view& rest) {
  const size_t newline = std::min(rest.find('\n'), rest.size());
  const std::string_view line = rest.substr(0, newline);
  rest.remove_prefix(std::min(newline + 1, rest.size()));
  return line;
}

// An installation as flatpak's list names it: "system", "user", or
// "system (NAME)" for one defined in installations.d.
std::optional<Installation> installationNamed(std::string_view label) {
  if (label == "system") return Installation{Installation::Kind::System, ""};
  if (label == "user") return Installation{Installation::Kind::User, ""};
  constexpr std::string_view kNamedPrefix = "system (";
  if (label.size() > kNamedPrefix.size() + 1 && label.starts_with(kNamedPrefix) && label.ends_with(')'))
    return Installation{Installation::Kind::Named,
                        std::string(label.substr(kNamedPrefix.size(), label.size() - kNamedPrefix.size() - 1))};
  return std::nullopt;
}

bool sameInstallation(const Installation& a, const Installation& b) {
  return a.kind == b.kind && a.name == b.name;
}

// The option that points a mask at the installation. The system
// installation is the one flatpak masks in by default, so there it needs
// none, and that command line stays just what it has always been.
std::optional<std::string> maskOption(const std::optional<Installation>& in) {
  if (!in || in->kind == Installation::Kind::System) return std::nullopt;
  return InstallationOption(*in);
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

// The history query itself, in flatpak's choice of installation or in the
// one given, whose option then stands before the remote's name.
process::Result runHistoryQuery(const std::string& pkgName, const std::optional<Installation>& in,
                                std::chrono::milliseconds timeout) {
  std::vector<std::string> args = {"remote-info", "--log"};
  if (in) args.push_back(InstallationOption(*in));
  args.insert(args.end(), {kRemote, pkgName});
  process::Command command = process::MakeCommand(kFlatpak, std::move(args));
  command.env = {kEnglishLabels};
  command.out = process::Stream::Capture;
  command.timeout = timeout;
  if (timeout.count() > 0) command.maxCapture = kCompletionCapture;
  // flatpak writes its history a line at a time: the lines gather for a
  // moment in a pipe made to hold a megabyte, and arrive in a few reads.
  command.pipeBytes = 1 << 20;
  command.gatherDelay = std::chrono::milliseconds{2};
  return process::Run(command);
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

process::Result RunHistoryQuery(const std::string& pkgName, std::chrono::milliseconds timeout) {
  const TimeLimit limit(timeout);
  process::Result anywhere = runHistoryQuery(pkgName, std::nullopt, timeout);
  // Only a query that flatpak itself ended with a failure is asked again:
  // one ended by a signal (a timeout among them) or never started is not.
  if (anywhere.ok || anywhere.exitStatus < 0) return anywhere;
  const std::optional<std::chrono::milliseconds> leftToList = limit.left();
  if (!leftToList) return anywhere;
  const std::vector<Installation> holding = InstallationsHolding(pkgName, *leftToList);
  const std::optional<std::chrono::milliseconds> leftToAsk = limit.left();
  // The clock has moved on since the time left to list was asked for, which
  // cppcheck takes for the same value.
  // cppcheck-suppress identicalConditionAfterEarlyExit
  if (holding.empty() || !leftToAsk) return anywhere;
  process::Result inFirst = runHistoryQuery(pkgName, holding.front(), *leftToAsk);
  // Asked of an installation, the query may fail for reasons of its own;
  // the failure the user is told of is the one of their own command.
  return inFirst.ok ? std::move(inFirst) : std::move(anywhere);
}

process::Result RunInstalledAppsQuery(std::chrono::milliseconds timeout) {
  process::Command command =
      process::MakeCommand(kFlatpak, {"list", "--app", "--columns=application"});
  // Standard input and error stay on the null device: this runs while the
  // user is typing a command line, and nothing may be read from or written
  // onto that terminal.
  command.out = process::Stream::Capture;
  command.timeout = timeout;
  command.maxCapture = kCompletionCapture;
  return process::Run(command);
}

std::vector<Installation> InstallationsHolding(const std::string& pkgName, std::chrono::milliseconds timeout) {
  process::Command command =
      process::MakeCommand(kFlatpak, {"list", "--app", "--columns=application,installation"});
  command.env = {kEnglishLabels};
  command.out = process::Stream::Capture;
  command.timeout = timeout;
  if (timeout.count() > 0) command.maxCapture = kCompletionCapture;
  const process::Result listed = process::Run(command);
  if (!listed.ok) return {};
  return ParseInstallations(listed.out.view(), pkgName);
}

std::vector<Installation> ParseInstallations(std::string_view listing, std::string_view pkgName) {
  std::vector<Installation> holding;
  while (!listing.empty()) {
    const std::string_view line = takeLine(listing);
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.substr(0, tab) != pkgName) continue;
    const std::optional<Installation> installation = installationNamed(TrimmedAnswer(line.substr(tab + 1)));
    // An application with two branches comes twice from one installation.
    if (installation && std::none_of(holding.begin(), holding.end(), [&](const Installation& known) {
          return sameInstallation(known, *installation);
        }))
      holding.push_back(*installation);
  }
  return holding;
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
  process::Command command = process::MakeCommand(kFlatpak, std::move(args));
  command.out = process::Stream::Capture;
  return process::Run(command);
}

process::Result RunMask(const std::string& pkgName, const std::optional<Installation>& in) {
  std::vector<std::string> args = {"mask"};
  if (const std::optional<std::string> option = maskOption(in)) args.push_back(*option);
  args.push_back(pkgName);
  return process::Run(process::MakeCommand(kFlatpak, std::move(args)));
}

std::string MaskRemovalCommand(const std::string& pkgName, const std::optional<Installation>& in) {
  std::string command = "flatpak mask --remove ";
  if (const std::optional<std::string> option = maskOption(in)) command += *option + " ";
  return command + pkgName;
}

std::string_view TrimmedAnswer(std::string_view answer) {
  constexpr std::string_view kPadding = " \t\r\n";
  const size_t first = answer.find_first_not_of(kPadding);
  if (first == std::string_view::npos) return {};
  return answer.substr(first, answer.find_last_not_of(kPadding) - first + 1);
}

}  // namespace rollwise
