// SPDX-License-Identifier: MIT
// The progress line of a history read, as a terminal shows it: what is
// read, how far it has come and for how long, whether flatpak has gone
// silent, and what is still awaited once the history is read.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "cmd/flatpak.h"
#include "cmd/history.h"
#include "output/progress.h"

namespace rollwise {

// The progress line of one history read, drawn from the reader's count.
class HistoryProgress {
 public:
  HistoryProgress(const std::string& pkgName, const HistoryReader& reader);

  // How the query is waited for: ticks only where the line can be shown.
  HistoryWait wait();

  // Once the history query has ended, the list of installed refs it waits
  // for: the line stays, saying what is awaited, until the list has
  // answered.
  void awaitInstalledRefs(InstalledRefsQuery& installed, bool historyRead);

 private:
  using Clock = std::chrono::steady_clock;

  void tick();
  void showAwaited(Clock::time_point now);
  void show(Clock::time_point now);

  const HistoryReader& reader_;
  const std::string name_;  // as the line may show it
  output::ProgressLine line_;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point lastByte_ = start_;
  size_t bytesSeen_ = 0;
  std::optional<Clock::time_point> awaitingSince_;  // once the history query has ended
  bool historyRead_ = false;
};

}  // namespace rollwise
