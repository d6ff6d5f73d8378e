// SPDX-License-Identifier: MIT
// The signals of a run: the terminal's, passed on to or kept from an
// interactive child; the query groups watched, ended with the program and
// stopped and continued with it (through end/); and SIGCHLD taken back for
// the runner.
#include "process/signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

#include "end/end.h"
#include "process/child.h"

namespace process {
namespace internal {
namespace {

std::atomic<pid_t> gForwardTo{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

void forwardSignal(int signal) {
  const int saved = errno;
  if (const pid_t pid = gForwardTo.load(); pid > 0) ::kill(pid, signal);
  errno = saved;
}

// Whether the terminal's SIGINT or SIGQUIT came while an interactive child
// had the terminal: the child took it, and the user may have been cut off
// in the middle of a line.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void noteInterrupt(int) { gInterrupted.store(true); }

}  // namespace

TerminalSignals::TerminalSignals() {
  sigset_t passed;
  sigemptyset(&passed);
  for (int signal : kPassed) sigaddset(&passed, signal);
  ::sigprocmask(SIG_BLOCK, &passed, &savedMask_);
  // Noted, and otherwise left to the child; the child itself starts with
  // every signal's default action, as every child does.
  gInterrupted.store(false);
  struct sigaction note {};
  note.sa_handler = noteInterrupt;
  note.sa_flags = SA_RESTART;
  sigemptyset(&note.sa_mask);
  for (size_t i = 0; i < std::size(kNoted); ++i) ::sigaction(kNoted[i], &note, &savedNoted_[i]);
}

bool TerminalSignals::interrupted() const { return gInterrupted.load(); }

void TerminalSignals::passOnTo(pid_t pid) {
  gForwardTo.store(pid);
  struct sigaction pass {};
  pass.sa_handler = forwardSignal;
  pass.sa_flags = SA_RESTART;
  sigfillset(&pass.sa_mask);
  for (size_t i = 0; i < std::size(kPassed); ++i) ::sigaction(kPassed[i], &pass, &savedPassed_[i]);
  ::sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
}

TerminalSignals::~TerminalSignals() {
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, nullptr);
  if (gForwardTo.exchange(0) > 0)
    for (size_t i = 0; i < std::size(kPassed); ++i) ::sigaction(kPassed[i], &savedPassed_[i], nullptr);
  for (size_t i = 0; i < std::size(kNoted); ++i) ::sigaction(kNoted[i], &savedNoted_[i], nullptr);
  ::sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
}

namespace {

// The process groups watched, in slots a handler may read.
std::atomic<pid_t> gGroups[8];
static_assert(std::atomic<pid_t>::is_always_lock_free);

void signalWatchedGroups(int signal) {
  const int saved = errno;
  for (const std::atomic<pid_t>& group : gGroups)
    if (const pid_t pid = group.load(); pid > 0) ::kill(-pid, signal);
  errno = saved;
}

void killWatchedGroups() { signalWatchedGroups(SIGKILL); }
// Ctrl-Z reaches the terminal's foreground group alone: a query stops, and
// goes on, with this program.
void stopWatchedGroups() { signalWatchedGroups(SIGSTOP); }
void continueWatchedGroups() { signalWatchedGroups(SIGCONT); }

bool anyWatched() {
  return std::any_of(std::begin(gGroups), std::end(gGroups),
                     [](const std::atomic<pid_t>& group) { return group.load() > 0; });
}

// The ending signals and Ctrl-Z: blocked while the groups and the actions
// change, so that no handler sees them half changed.
sigset_t groupSignals() {
  sigset_t set = end::EndingSignals();
  sigaddset(&set, SIGTSTP);
  return set;
}

}  // namespace

void GroupSignals::watch(pid_t group) {
  const end::SignalsBlocked blocked(groupSignals());
  end::RunOnEndingSignals(killWatchedGroups);
  end::RunOnStop(stopWatchedGroups, continueWatchedGroups);
  for (std::atomic<pid_t>& slot : gGroups) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, group)) {
      group_ = group;
      return;
    }
  }
}

void GroupSignals::unwatch() {
  if (group_ <= 0) return;
  const end::SignalsBlocked blocked(groupSignals());
  for (std::atomic<pid_t>& slot : gGroups) {
    pid_t mine = group_;
    if (slot.compare_exchange_strong(mine, 0)) break;
  }
  group_ = 0;
  if (anyWatched()) return;
  end::StopRunningOnEndingSignals(killWatchedGroups);
  end::StopRunningOnStop(stopWatchedGroups);
}

}  // namespace internal

void TakeBackChildSignal() { ::signal(SIGCHLD, SIG_DFL); }

}  // namespace process
