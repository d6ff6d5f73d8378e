// SPDX-License-Identifier: MIT
// The signals of a run: the terminal's, passed on to or kept from an
// interactive child, and those that end a query's process group first;
// SIGCHLD taken back for the runner; and the timer that ends a request at
// its limit.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/time.h>
#include <iterator>
#include <utility>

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

}  // namespace

TerminalSignals::TerminalSignals() {
  sigset_t passed;
  sigemptyset(&passed);
  for (int signal : kPassed) sigaddset(&passed, signal);
  ::sigprocmask(SIG_BLOCK, &passed, &savedMask_);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (size_t i = 0; i < std::size(kIgnored); ++i) ::sigaction(kIgnored[i], &ignore, &savedIgnored_[i]);
}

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
  for (size_t i = 0; i < std::size(kIgnored); ++i) ::sigaction(kIgnored[i], &savedIgnored_[i], nullptr);
  ::sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
}

namespace {

// The signals that end this program, and what they did before a group was
// watched; the groups watched now, in slots a handler may read.
constexpr int kEnding[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
struct sigaction gBefore[std::size(kEnding)];
bool gTaken[std::size(kEnding)];
std::atomic<pid_t> gGroups[8];
static_assert(std::atomic<pid_t>::is_always_lock_free);

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEnding) sigaddset(&set, signal);
  return set;
}

// Kills every group watched, then lets the signal do what it did before:
// it is raised again, and arrives once this handler returns.
void endGroupsFirst(int signal) {
  const int saved = errno;
  for (std::atomic<pid_t>& group : gGroups)
    if (const pid_t pid = group.load(); pid > 0) ::kill(-pid, SIGKILL);
  for (size_t i = 0; i < std::size(kEnding); ++i)
    if (kEnding[i] == signal) ::sigaction(signal, &gBefore[i], nullptr);
  errno = saved;
  // Blocked while this handler runs, the signal waits for its return.
  ::raise(signal);
}

bool anyWatched() {
  for (const std::atomic<pid_t>& group : gGroups)
    if (group.load() > 0) return true;
  return false;
}

// A signal this program ignores is left ignored: it would not have ended it.
void takeEndingSignals() {
  struct sigaction take {};
  take.sa_handler = endGroupsFirst;
  sigfillset(&take.sa_mask);
  for (size_t i = 0; i < std::size(kEnding); ++i) {
    ::sigaction(kEnding[i], nullptr, &gBefore[i]);
    gTaken[i] = gBefore[i].sa_handler != SIG_IGN;
    if (gTaken[i]) ::sigaction(kEnding[i], &take, nullptr);
  }
}

void giveBackEndingSignals() {
  for (size_t i = 0; i < std::size(kEnding); ++i)
    if (std::exchange(gTaken[i], false)) ::sigaction(kEnding[i], &gBefore[i], nullptr);
}

}  // namespace

void GroupSignals::holdBack() {
  const sigset_t ending = endingSignals();
  ::sigprocmask(SIG_BLOCK, &ending, &savedMask_);
  held_ = true;
}

void GroupSignals::watch(pid_t group) {
  if (!anyWatched()) takeEndingSignals();
  for (std::atomic<pid_t>& slot : gGroups) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, group)) {
      group_ = group;
      break;
    }
  }
  if (std::exchange(held_, false)) ::sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
}

GroupSignals::~GroupSignals() {
  const sigset_t ending = endingSignals();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &ending, &before);
  if (group_ > 0) {
    for (std::atomic<pid_t>& slot : gGroups) {
      pid_t mine = group_;
      if (slot.compare_exchange_strong(mine, 0)) break;
    }
    if (!anyWatched()) giveBackEndingSignals();
  }
  ::sigprocmask(SIG_SETMASK, held_ ? &savedMask_ : &before, nullptr);
}

}  // namespace internal

namespace {

std::atomic<int> gEndStatus{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void EndAfter(std::chrono::microseconds after, int status) {
  gEndStatus.store(status);
  struct sigaction end {};
  end.sa_handler = [](int) { ::_exit(gEndStatus.load()); };
  sigemptyset(&end.sa_mask);
  ::sigaction(SIGALRM, &end, nullptr);
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(after.count() / 1'000'000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(after.count() % 1'000'000);
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

void TakeBackChildSignal() { ::signal(SIGCHLD, SIG_DFL); }

}  // namespace process
