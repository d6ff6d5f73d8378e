// SPDX-License-Identifier: MIT
// The signals of a run: the terminal's, passed on to or kept from an
// interactive child; the actions that run before a signal ends the program,
// the end of a query's process group among them; SIGCHLD taken back for the
// runner; and the timer that ends a request at its limit.
#include "process/signals.h"

#include <algorithm>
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

// The signals that end this program, what they did before the first action
// was registered, and the actions, in slots a handler may read.
constexpr int kEnding[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
struct sigaction gBefore[std::size(kEnding)];
bool gTaken[std::size(kEnding)];
std::atomic<EndingAction> gActions[4];
static_assert(std::atomic<EndingAction>::is_always_lock_free);

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEnding) sigaddset(&set, signal);
  return set;
}

// Runs every action registered, then lets the signal do what it did before:
// it is raised again, and arrives once this handler returns.
void runActionsThenEnd(int signal) {
  const int saved = errno;
  for (std::atomic<EndingAction>& slot : gActions)
    if (const EndingAction action = slot.load()) action();
  for (size_t i = 0; i < std::size(kEnding); ++i)
    if (kEnding[i] == signal) ::sigaction(signal, &gBefore[i], nullptr);
  errno = saved;
  // Blocked while this handler runs, the signal waits for its return.
  ::raise(signal);
}

// An action is a function, which cppcheck takes for a pointer to data.
// cppcheck-suppress constParameter
std::atomic<EndingAction>* slotHolding(EndingAction action) {
  for (std::atomic<EndingAction>& slot : gActions)
    if (slot.load() == action) return &slot;
  return nullptr;
}

bool noneRegistered() {
  return std::all_of(std::begin(gActions), std::end(gActions),
                     [](const std::atomic<EndingAction>& slot) { return slot.load() == nullptr; });
}

void takeEndingSignals() {
  struct sigaction take {};
  take.sa_handler = runActionsThenEnd;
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

// The ending signals blocked for as long as it lives, so that no handler
// sees the actions or the signals' own actions half changed.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked() {
    const sigset_t ending = endingSignals();
    ::sigprocmask(SIG_BLOCK, &ending, &before_);
  }
  ~EndingSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t before_{};
};

std::atomic<pid_t> gGroups[8];
static_assert(std::atomic<pid_t>::is_always_lock_free);

void killWatchedGroups() {
  for (std::atomic<pid_t>& group : gGroups)
    if (const pid_t pid = group.load(); pid > 0) ::kill(-pid, SIGKILL);
}

bool anyWatched() {
  for (const std::atomic<pid_t>& group : gGroups)
    if (group.load() > 0) return true;
  return false;
}

}  // namespace

void GroupSignals::holdBack() {
  const sigset_t ending = endingSignals();
  ::sigprocmask(SIG_BLOCK, &ending, &savedMask_);
  held_ = true;
}

void GroupSignals::watch(pid_t group) {
  RunOnEndingSignals(killWatchedGroups);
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
    if (!anyWatched()) StopRunningOnEndingSignals(killWatchedGroups);
  }
  ::sigprocmask(SIG_SETMASK, held_ ? &savedMask_ : &before, nullptr);
}

}  // namespace internal

void RunOnEndingSignals(EndingAction action) {
  using namespace internal;
  const EndingSignalsBlocked blocked;
  if (slotHolding(action) != nullptr) return;
  std::atomic<EndingAction>* empty = slotHolding(nullptr);
  if (empty == nullptr) return;
  if (noneRegistered()) takeEndingSignals();
  empty->store(action);
}

void StopRunningOnEndingSignals(EndingAction action) {
  using namespace internal;
  const EndingSignalsBlocked blocked;
  std::atomic<EndingAction>* slot = slotHolding(action);
  if (slot == nullptr) return;
  slot->store(nullptr);
  if (noneRegistered()) giveBackEndingSignals();
}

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
