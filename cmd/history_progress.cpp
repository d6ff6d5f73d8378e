// SPDX-License-Identifier: MIT
// The progress line of a history read.
#include "cmd/history_progress.h"

#include <cstdlib>
#include <functional>
#include <string_view>

#include "text/text.h"

namespace rollwise {
namespace {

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

std::string seconds(std::chrono::steady_clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + " s";
}

}  // namespace

HistoryProgress::HistoryProgress(const std::string& pkgName, const HistoryReader& reader)
    : reader_(reader), name_(text::HoldsControlByte(pkgName) ? std::string("the application") : pkgName) {}

HistoryWait HistoryProgress::wait() {
  HistoryWait wait;
  if (line_.onTerminal()) {
    wait.onTick = [this] { tick(); };
    wait.tickEvery = kProgressEvery;
  }
  return wait;
}

void HistoryProgress::awaitInstalledRefs(InstalledRefsQuery& installed, bool historyRead) {
  awaitingSince_ = Clock::now();
  historyRead_ = historyRead;
  installed.await(line_.onTerminal() ? std::function<void()>([this] { tick(); }) : nullptr, kProgressEvery);
}

void HistoryProgress::tick() {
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

void HistoryProgress::showAwaited(Clock::time_point now) {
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
void HistoryProgress::show(Clock::time_point now) {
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

}  // namespace rollwise
