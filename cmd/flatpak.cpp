// SPDX-License-Identifier: MIT
// The flatpak bridge.
#include "cmd/flatpak.h"

#include <algorithm>

#include "cmd/lines.h"
#include "output/output.h"
#include "text/text.h"

namespace rollwise {

QueryLimits Limits;

namespace {

constexpr const char* kFlatpak = "flatpak";
constexpr const char* kRemote = "flathub";

// flatpak translates its labels ("Date:" reads "Datum:" under German), and
// its answers that rollwise reads are read by their English words. Only
// such queries run in the C locale: the update and the mask talk to the user
// in the user's language.
constexpr const char* kEnglishLabels = "LC_ALL=C";

// A query under a time limit serves a completion, a check or a report: it
// goes without an answer rather than hold more than this.
constexpr size_t kQueryCapture = 16 << 20;

// How often a history query looks whether the installed refs beside it
// have come.
constexpr std::chrono::milliseconds kListLook{50};

// The option that points a mask at the installation. The system
// installation is the one flatpak masks in by default, so there it needs
// none.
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

// A captured query that reads flatpak's English words: standard input and
// error stay on the null device, since this may run while the user is typing
// a command line, and nothing may be read from or written onto that
// terminal. One under a time limit holds no more than it needs.
process::Command captureCommand(std::vector<std::string> args, std::chrono::milliseconds timeout) {
  process::Command command = process::MakeCommand(kFlatpak, std::move(args));
  command.env = {kEnglishLabels};
  command.out = process::Stream::Capture;
  command.timeout = timeout;
  if (timeout.count() > 0) command.maxCapture = kQueryCapture;
  return command;
}

// How a side query that its limit ended is told.
std::string noAnswerWithin(std::chrono::milliseconds limit) {
  return "no answer within " + std::to_string(limit.count()) + " ms";
}

// A query that serves a check or a report, under the side queries' limit.
process::Result runSideQuery(std::vector<std::string> args) {
  process::Result result = process::Run(captureCommand(std::move(args), Limits.sideQuery));
  if (result.outcome == process::Outcome::TimedOut) result.error = noAnswerWithin(Limits.sideQuery);
  return result;
}

// The time left of a query's limit for a side query it asks on the way:
// the side queries' own limit when the query has none.
std::chrono::milliseconds sideQueryWithin(std::chrono::milliseconds left) {
  return left.count() == 0 ? Limits.sideQuery : std::min(left, Limits.sideQuery);
}

// flatpak takes a word beginning with "-" for one of its options wherever
// it stands, so a ref made of parts that someone else wrote (a row of the
// installed list) is never handed over as one: the query fails unstarted.
process::Result refusedOptionWord(const std::string& word) {
  process::Result refused;
  refused.outcome = process::Outcome::NotStarted;
  refused.error = "the ref " + text::ShownText(word) + " would be taken for an option";
  return refused;
}

// The history query itself, in flatpak's choice of installation or in the
// one given, whose option then stands before the remote's name.
HistoryQuery runHistoryQuery(const std::string& ref, const std::optional<Installation>& in, HistoryReader& reader,
                             const HistoryWait& wait, std::chrono::milliseconds timeout) {
  if (TakenForAnOption(ref)) return {refusedOptionWord(ref), in, ref};
  std::vector<std::string> args = {"remote-info", "--log"};
  if (in) args.push_back(InstallationOption(*in));
  args.insert(args.end(), {kRemote, ref});
  process::Command command = captureCommand(std::move(args), timeout);
  // flatpak writes its history a line at a time: the lines gather for a
  // moment in a pipe made to hold a megabyte, and arrive in a few reads.
  command.pipeBytes = 1 << 20;
  command.gatherDelay = std::chrono::milliseconds{2};
  command.onOutput = [&reader](std::string_view piece) { reader.feed(piece); };
  command.onTick = wait.onTick;
  command.tickEvery = wait.tickEvery;
  if (wait.installed != nullptr && wait.onListed) {
    // The list is local and answers long before a history that may take
    // minutes: what it shows is acted on as soon as it has come.
    command.onTick = [&wait, seen = false]() mutable {
      if (wait.onTick) wait.onTick();
      if (seen || !wait.installed->answered()) return;
      seen = true;
      wait.onListed(wait.installed->refs());
    };
    if (command.tickEvery.count() == 0 || command.tickEvery > kListLook) command.tickEvery = kListLook;
  }
  return {process::Run(command), in, ref};
}

// The list of every installed ref, as flatpak is asked for it.
process::Command installedRefsCommand(std::chrono::milliseconds timeout) {
  return captureCommand({"list", "--all", "--columns=ref,installation,options"}, timeout);
}

// The refs among those listed that the name covers; nothing when the list
// could not be had, or the word named no ref at all.
std::optional<std::vector<InstalledRef>> namedAmong(const std::optional<RefName>& name,
                                                    const std::optional<std::vector<InstalledRef>>& listed) {
  if (!name || !listed) return std::nullopt;
  return RefsNamed(*name, *listed);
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
  return "the installation " + text::ShownText(installation.name);
}

bool RanOutOfTime(const process::Result& result) { return result.outcome == process::Outcome::TimedOut; }

bool TakenForAnOption(std::string_view pkgName) { return pkgName.starts_with('-'); }

void RefuseOptionLikeIdentifier(const std::string& pkgName) {
  if (!TakenForAnOption(pkgName)) return;
  output::Fatal({"Error: " + text::QuoteText(pkgName) +
                 " is not an application identifier: flatpak would take a word beginning "
                 "with \"-\" for an option"});
}

HistoryQuery RunHistoryQuery(const std::string& word, HistoryReader& reader, const HistoryWait& wait) {
  const TimeLimit limit(wait.timeout);
  HistoryQuery anywhere = runHistoryQuery(word, std::nullopt, reader, wait, wait.timeout);
  // Only a query that flatpak itself ended with a failure is asked again:
  // one ended by a signal or its time limit, or never started, is not.
  if (anywhere.result.ok() || anywhere.result.outcome != process::Outcome::Exited) return anywhere;
  const std::optional<std::chrono::milliseconds> leftToList = limit.left();
  if (!leftToList) return anywhere;
  const std::optional<std::vector<InstalledRef>> named = wait.installed != nullptr
                                                            ? wait.installed->refsNamed(word)
                                                            : InstalledRefsNamed(word, sideQueryWithin(*leftToList));
  if (wait.installed != nullptr && wait.onListed) wait.onListed(wait.installed->refs());
  const std::optional<std::chrono::milliseconds> leftToAsk = limit.left();
  // The clock has moved on since the time left to list was asked for, which
  // cppcheck takes for the same value.
  // cppcheck-suppress identicalConditionAfterEarlyExit
  if (!leftToAsk) return anywhere;
  const bool held = named && !named->empty();
  // Where no installation holds what the word names, the same query is
  // asked once more, alone, when the list ran beside it: the first flatpak
  // to open an installation whose repository does not exist yet creates it,
  // and one that opens it meanwhile fails.
  if (!held && wait.installed == nullptr) return anywhere;
  reader = HistoryReader();
  HistoryQuery again = held ? runHistoryQuery(RefToAskAgain(word, *named), named->front().installation, reader,
                                              wait, *leftToAsk)
                            : runHistoryQuery(word, std::nullopt, reader, wait, *leftToAsk);
  // Asked again, the query may fail for reasons of its own; the failure the
  // user is told of is the one of their own command.
  return again.result.ok() ? std::move(again) : std::move(anywhere);
}

process::Result HistoryQuery::askNewestCommit() const {
  std::vector<std::string> args = {"remote-info", "--show-commit"};
  if (in_) args.push_back(InstallationOption(*in_));
  args.insert(args.end(), {kRemote, ref_});
  if (TakenForAnOption(ref_)) return refusedOptionWord(ref_);
  return runSideQuery(std::move(args));
}

const std::optional<std::vector<InstalledRef>>& InstalledRefsQuery::refs() {
  await({}, {});
  return refs_;
}

void InstalledRefsQuery::await(const std::function<void()>& onTick, std::chrono::milliseconds tickEvery) {
  if (running_) {
    process::Result listed = running_->wait(onTick, tickEvery);
    running_.reset();
    // The first flatpak to open an installation whose repository does not
    // exist yet creates it, and one that opens it meanwhile fails: so the
    // list may fail where the history query beside it made a repository.
    // Taken for "cannot tell", that would send the mask to flatpak's choice
    // of installation, so a list that failed so is asked once more, alone.
    if (listed.outcome == process::Outcome::Exited && !listed.ok()) {
      process::Command again = installedRefsCommand(timeout_);
      again.onTick = onTick;
      again.tickEvery = tickEvery;
      listed = process::Run(again);
    }
    if (listed.ok()) refs_ = ParseInstalledRefs(listed.out.view());
  }
}

std::optional<std::vector<InstalledRef>> InstalledRefsQuery::refsNamed(const std::string& word) {
  return namedAmong(ParseRefName(word), refs());
}

InstalledRefsQuery StartInstalledRefsQuery(std::chrono::milliseconds timeout) {
  return InstalledRefsQuery(process::Start(installedRefsCommand(timeout)), timeout);
}

std::optional<std::vector<InstalledRef>> InstalledRefs(std::chrono::milliseconds timeout) {
  const process::Result listed = process::Run(installedRefsCommand(timeout));
  if (!listed.ok()) return std::nullopt;
  return ParseInstalledRefs(listed.out.view());
}

std::optional<std::vector<InstalledRef>> InstalledRefsNamed(const std::string& word,
                                                           std::chrono::milliseconds timeout) {
  // The word is read before flatpak is asked anything.
  const std::optional<RefName> name = ParseRefName(word);
  if (!name) return std::nullopt;
  return namedAmong(name, InstalledRefs(timeout));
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
  if (TakenForAnOption(pkgName)) return refusedOptionWord(pkgName);
  return runSideQuery(std::move(args));
}

process::Result RunMask(const std::string& word, const std::optional<Installation>& in) {
  std::vector<std::string> args = {"mask"};
  if (const std::optional<std::string> option = maskOption(in)) args.push_back(*option);
  args.push_back(MaskPatternFor(word));
  return process::Run(process::MakeCommand(kFlatpak, std::move(args)));
}

process::Result RunMaskListing(const std::optional<Installation>& in) {
  std::vector<std::string> args = {"mask"};
  if (const std::optional<std::string> option = maskOption(in)) args.push_back(*option);
  return runSideQuery(std::move(args));
}

std::optional<std::string> PasteableCommand(const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& word : words) {
    if (!text::IsPrintableAscii(word)) return std::nullopt;
    // Appended piece by piece: g++ 12 at -O3 takes the temporary of
    // `" " + quoted` for a copy onto itself and fails with -Wrestrict.
    if (!command.empty()) command += ' ';
    command += text::ShellWord(word);
  }
  return command;
}

std::string SuggestedCommand(const std::vector<std::string>& words, const std::string& inWords) {
  if (const std::optional<std::string> command = PasteableCommand(words)) return "\"" + *command + "\"";
  return inWords;
}

std::optional<std::string> MaskRemovalCommand(const std::vector<std::string>& patterns,
                                              const std::optional<Installation>& in) {
  std::vector<std::string> words = {"flatpak", "mask", "--remove"};
  if (const std::optional<std::string> option = maskOption(in)) words.push_back(*option);
  for (const std::string& pattern : patterns) {
    if (TakenForAnOption(pattern)) return std::nullopt;
    words.push_back(pattern);
  }
  return PasteableCommand(words);
}

std::string MaskCommand(const std::string& word, const std::optional<Installation>& in) {
  std::vector<std::string> words = {"flatpak", "mask"};
  if (const std::optional<std::string> option = maskOption(in)) words.push_back(*option);
  const std::string pattern = MaskPatternFor(word);
  words.push_back(pattern);
  const std::string where = in ? " of " + DescribeInstallation(*in) : "";
  return SuggestedCommand(words, "\"flatpak mask\" on the pattern " + text::QuoteText(pattern) + where);
}

std::string InstalledCommitCommand(const std::string& pkgName, const std::optional<Installation>& in) {
  std::vector<std::string> words = {"flatpak", "info", "--show-commit"};
  if (in) words.push_back(InstallationOption(*in));
  words.push_back(pkgName);
  const std::string where = in ? " in " + DescribeInstallation(*in) : "";
  return SuggestedCommand(words, "\"flatpak info --show-commit\" on " + text::QuoteText(pkgName) + where);
}

std::optional<std::string> MaskRemovalCommand(const std::string& word, const std::optional<Installation>& in) {
  return MaskRemovalCommand(std::vector<std::string>{MaskPatternFor(word)}, in);
}

std::string MaskRemoval(const std::vector<std::string>& patterns, const std::optional<Installation>& in) {
  if (const std::optional<std::string> command = MaskRemovalCommand(patterns, in)) return "\"" + *command + "\"";
  std::vector<std::string> named(patterns.size());
  std::transform(patterns.begin(), patterns.end(), named.begin(), text::QuoteText);
  const std::string where = in ? " of " + DescribeInstallation(*in) : "";
  return std::string("\"flatpak mask --remove\" on the ") + (patterns.size() == 1 ? "mask " : "masks ") +
         ListedInWords(named) + where;
}

}  // namespace rollwise
