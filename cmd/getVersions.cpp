// SPDX-License-Identifier: MIT
// The get-versions command and the history query behind both commands.
#include "cmd/getVersions.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>

#include "cmd/flatpak.h"
#include "end/end.h"
#include "output/output.h"
#include "output/progress.h"
#include "text/text.h"

namespace rollwise {
namespace {

// Whether the entry's commit may be listed, offered or installed: one the
// header cut short, and flatpak did not give whole, still counts as the
// newest build, but its commit is no commit flatpak could take.
bool mayBeShown(const kv& entry) { return !IsCutShort(entry.Key); }

// A history too large for the memory at hand ends the run with a report,
// never with an abort. No other failure is taken for that one: it goes on to
// main's last-resort report, under its own text. The memory runs out as
// std::bad_alloc, or as std::length_error from a container asked to grow
// past what it can hold; both are caught here, and only here.
template <typename Read>
auto withinMemory(const std::string& pkgName, Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  output::Fatal({"not enough memory to read the history of " + text::ShownText(pkgName)});
}

// While the history is read, a user at a terminal sees what is read, how
// far it has come and for how long: over the network each build is a
// request of its own, and a history of a few hundred takes tens of seconds.
// A first look after a moment, so that a history read at once shows
// nothing; a few looks a second after that.
constexpr std::chrono::milliseconds kProgressFirst{1000};
constexpr std::chrono::milliseconds kProgressEvery{250};
// flatpak tries a server that has stopped answering again for minutes
// before it gives up; after this long without a byte, the line says so.
constexpr std::chrono::seconds kSilenceTold{10};

// "…" where the locale's characters are UTF-8, "..." otherwise.
std::string ellipsis() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view locale(value);
    const bool utf8 = locale.find("UTF-8") != std::string_view::npos || locale.find("utf8") != std::string_view::npos ||
                      locale.find("UTF8") != std::string_view::npos || locale.find("utf-8") != std::string_view::npos;
    return utf8 ? "\u2026" : "...";
  }
  return "...";
}

std::string countOf(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The progress line of one history read, drawn from the reader's count.
class HistoryProgress {
 public:
  HistoryProgress(const std::string& pkgName, const HistoryReader& reader)
      : reader_(reader),
        name_(text::HoldsControlByte(pkgName) ? std::string("the application") : pkgName) {}

  // How the query is waited for: ticks only where the line can be shown.
  HistoryWait wait() {
    HistoryWait wait;
    if (line_.onTerminal()) {
      wait.onTick = [this] { tick(); };
      wait.tickEvery = kProgressEvery;
    }
    return wait;
  }

  // Once the history query has ended, the list of installed refs it waits
  // for: the line stays, saying what is awaited, until the list has
  // answered.
  void awaitInstalledRefs(InstalledRefsQuery& installed, bool historyRead) {
    awaitingSince_ = Clock::now();
    historyRead_ = historyRead;
    installed.await(line_.onTerminal() ? std::function<void()>([this] { tick(); }) : nullptr, kProgressEvery);
  }

 private:
  using Clock = std::chrono::steady_clock;

  void tick() {
    const Clock::time_point now = Clock::now();
    if (reader_.bytes() != bytesSeen_) {
      bytesSeen_ = reader_.bytes();
      lastByte_ = now;
    }
    if (now - start_ < kProgressFirst) return;
    if (awaitingSince_)
      showAwaited(now);
    else
      show(now);
  }

  static std::string seconds(Clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + " s";
  }

  void showAwaited(Clock::time_point now) {
    const std::string waited = ellipsis() + " " + seconds(now - *awaitingSince_);
    const std::string awaited = "Waiting for flatpak to list what is installed" + waited;
    const std::string read = "History read (" + countOf(reader_.builds(), "build", "builds") +
                             "); waiting for flatpak to list what is installed" + waited;
    line_.show({historyRead_ ? read : awaited, awaited, "Waiting for flatpak's list" + waited});
  }

  // "Reading the history of org.x from flathub… 120 builds, 24 s", and once
  // flatpak has been silent for long, what the user can do. A terminal too
  // narrow for that gets a form whose start is what must be read: the
  // counts, or the way out.
  void show(Clock::time_point now) {
    const std::string read = countOf(reader_.builds(), "build", "builds") + ", " + seconds(now - start_);
    if (now - lastByte_ < kSilenceTold) {
      line_.show({"Reading the history of " + name_ + " from flathub" + ellipsis() + " " + read,
                  read + ": the history of " + name_});
      return;
    }
    const std::string silent = seconds(now - lastByte_);
    line_.show({"Nothing from flatpak for " + silent + " (Ctrl-C stops): " + name_ + ", " + read,
                "Ctrl-C stops; no answer for " + silent + ": " + name_ + ", " + read});
  }

  const HistoryReader& reader_;
  const std::string name_;  // as the line may show it
  output::ProgressLine line_;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point lastByte_ = start_;
  size_t bytesSeen_ = 0;
  std::optional<Clock::time_point> awaitingSince_;  // once the history query has ended
  bool historyRead_ = false;
};

// Where the history's header cut the newest commit short, flatpak is asked
// for it whole, once. When it cannot say, the cut entry stays: it is never
// listed or installed, but it still stands for the newest build, so that the
// previous one is still the second.
void askForCutCommit(VersionMap& versions, const HistoryQuery& query) {
  const std::vector<kv>& entries = versions.entries();
  const auto cut = std::find_if(entries.begin(), entries.end(), [](const kv& entry) { return IsCutShort(entry.Key); });
  if (cut == entries.end()) return;
  const std::string_view shown = WithoutCutMark(cut->Key);
  const process::Result answer = query.askNewestCommit();
  if (!answer.ok()) return;
  const std::optional<std::string_view> whole = WholeCommitIn(answer.out.view(), shown);
  if (!whole) return;
  versions.replaceCommit(static_cast<size_t>(cut - entries.begin()), std::string(*whole));
}

// A completion request has its query's time limit in all, reading and
// answering included: once the query is done, the rest of the request is
// given what is left of it, and past that the process ends offering
// nothing (what the scripts take for no candidates is an answer without its
// closing line, and one cut short in the middle lacks it too). False when
// nothing is left.
bool endsBy(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  end::EndAfter(left, 0);
  return true;
}

// A refusal met while the history query runs: thrown out of it, so that the
// runner ends flatpak with all it started before the report.
struct Refused {
  std::string reason;
};

void listVersions(const cli::Command&, const std::vector<std::string>& args) {
  const std::string& pkgName = args.front();
  RefuseOptionLikeIdentifier(pkgName);
  RefuseUnreadableRef(pkgName);
  withinMemory(pkgName, [&] { PrintVersions(sortByKeys(GetVersions(pkgName))); });
}

}  // namespace

const cli::Command getVersionsCmd = {
    .name = "get-versions",
    .shortDescription = "Get the versions of a flatpak by package name as commit hashes.",
    .positionalCount = 1,
    .run = listVersions,
    .completeArgs = CompleteInstalledApps,
};

VersionMap GetVersions(const std::string& pkgName, InstalledRefsQuery* installed, const ListedCheck& check) {
  // The installed refs run beside the history, when the caller has not
  // asked for them already: the check below needs them in every case.
  InstalledRefsQuery ownList;
  if (installed == nullptr) {
    ownList = StartInstalledRefsQuery();
    installed = &ownList;
  }
  // A word that names several installed refs is refused before any of the
  // history is used: flatpak fails on such a word, or reads the history of
  // one the user may not have meant. The query only reads, so it is ended
  // as soon as the list shows that.
  const auto refusalOf = [&](const std::optional<std::vector<InstalledRef>>& refs) -> std::optional<std::string> {
    if (!refs) return std::nullopt;
    if (std::optional<std::string> ambiguity = AmbiguityOf(pkgName, *refs)) return ambiguity;
    return check ? check(*refs) : std::nullopt;
  };
  std::string refusal;
  HistoryReader reader;
  const std::optional<HistoryQuery> query = [&]() -> std::optional<HistoryQuery> {
    HistoryProgress progress(pkgName, reader);
    HistoryWait wait = progress.wait();
    wait.installed = installed;
    wait.onListed = [&](const std::optional<std::vector<InstalledRef>>& refs) {
      if (std::optional<std::string> reason = refusalOf(refs)) throw Refused{std::move(*reason)};
    };
    try {
      HistoryQuery asked = RunHistoryQuery(pkgName, reader, wait);
      progress.awaitInstalledRefs(*installed, asked.result.ok());
      return asked;
    } catch (Refused& refused) {
      refusal = std::move(refused.reason);
      return std::nullopt;
    }
  }();
  if (!query) output::Fatal({"Error: " + refusal});
  if (const std::optional<std::string> late = refusalOf(installed->refs())) output::Fatal({"Error: " + *late});
  if (query->result.outcome == process::Outcome::OutOfMemory) throw std::bad_alloc();
  if (!query->result.ok()) output::Fatal({output::Error{query->result.error}});
  VersionMap versions = reader.finish();
  askForCutCommit(versions, *query);
  return versions;
}

void PrintVersions(std::span<const kv> list) {
  output::LineBatch lines;
  dates::DateTimeBuffer date;
  for (const kv& version : list)
    if (mayBeShown(version)) lines.add({"Date:", dates::FormatDateTime(version.Value, date), "Version:", version.Key});
}

std::string GetPreviousVersion(const std::string& pkgName, InstalledRefsQuery* installed, const ListedCheck& check) {
  return withinMemory(pkgName, [&] {
    const VersionMap versions = GetVersions(pkgName, installed, check);
    const SortedVersions list = sortByKeys(versions);
    return list.size() < 2 || !mayBeShown(list[1]) ? std::string() : std::string(list[1].Key);
  });
}

void RefuseUnreadableRef(const std::string& word) {
  if (const std::optional<std::string> refusal = RefNameRefusal(word)) output::Fatal({"Error: " + *refusal});
}

std::vector<cli::Candidate> CompleteInstalledApps(const std::vector<std::string>&, std::string_view partial) {
  const auto deadline = std::chrono::steady_clock::now() + Limits.completionList;
  const std::optional<std::vector<InstalledRef>> installed = InstalledRefs(Limits.completionList);
  if (!installed || !endsBy(deadline)) return {};
  // Words that name one ref each, and every branch once the word asks for
  // one with "//".
  const bool withBranch = partial.find("//") != std::string_view::npos;
  std::vector<cli::Candidate> refs;
  for (std::string& word : WordsNaming(*installed, withBranch))
    if (!text::HoldsControlByte(word)) refs.push_back({std::move(word), ""});
  return refs;
}

std::vector<cli::Candidate> CompleteVersions(const std::vector<std::string>& positionals,
                                             std::string_view) {
  // The same identifiers that the downgrade itself would refuse are never
  // handed to flatpak here either.
  if (positionals.size() != 1 || TakenForAnOption(positionals.front()) || RefNameRefusal(positionals.front()))
    return {};
  const auto deadline = std::chrono::steady_clock::now() + Limits.completionHistory;
  HistoryReader reader;
  if (!RunHistoryQuery(positionals.front(), reader, {.timeout = Limits.completionHistory}).result.ok() ||
      !endsBy(deadline))
    return {};
  const VersionMap versions = reader.finish();
  std::vector<cli::Candidate> commits;
  // A commit the header cut short is left out rather than asked for whole:
  // the shell is waiting.
  for (const kv& entry : sortByKeys(versions))
    if (mayBeShown(entry) && MayBeACommit(entry.Key)) commits.push_back({std::string(entry.Key), dates::FormatDateTime(entry.Value)});
  return commits;
}

}  // namespace rollwise
