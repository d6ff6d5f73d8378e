// SPDX-License-Identifier: MIT
// What runs before a signal ends the program (SIGINT, SIGQUIT, SIGTERM,
// SIGHUP) or stops it (SIGTSTP, Ctrl-Z): the actions registered, in slots a
// handler may read, and the signals' own actions, taken over while any
// action is registered and put back once none is.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <utility>

#include "end/end.h"

namespace end {
namespace {

static_assert(std::atomic<Action>::is_always_lock_free);

// A few actions a signal runs, in slots a handler may read.
using Slots = std::atomic<Action>[4];

// An action is a function, which cppcheck takes for a pointer to data.
// cppcheck-suppress constParameter
std::atomic<Action>* slotHolding(Slots& slots, Action action) {
  for (std::atomic<Action>& slot : slots)
    if (slot.load() == action) return &slot;
  return nullptr;
}

bool noneIn(const Slots& slots) {
  return std::all_of(std::begin(slots), std::end(slots),
                     [](const std::atomic<Action>& slot) { return slot.load() == nullptr; });
}

void runEach(const Slots& slots) {
  for (const std::atomic<Action>& slot : slots)
    if (const Action action = slot.load()) action();
}

// The signals taken over, what each did before, and whether it is taken.
// A signal the program was started with ignored is never taken: it would
// not have ended or stopped it.
struct Taken {
  int signal;
  struct sigaction before;
  bool taken;
};

void take(Taken& t, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigfillset(&action.sa_mask);
  ::sigaction(t.signal, nullptr, &t.before);
  t.taken = t.before.sa_handler != SIG_IGN;
  if (t.taken) ::sigaction(t.signal, &action, nullptr);
}

void giveBack(Taken& t) {
  if (std::exchange(t.taken, false)) ::sigaction(t.signal, &t.before, nullptr);
}

// ---------------------------------------------------------------------------
// Ending

Taken gEnding[] = {{SIGINT, {}, false}, {SIGQUIT, {}, false}, {SIGTERM, {}, false}, {SIGHUP, {}, false}};
Slots gOnEnding;

// Runs every action registered, then lets the signal do what it did before:
// it is raised again, and arrives once this handler returns.
void runActionsThenEnd(int signal) {
  const int saved = errno;
  runEach(gOnEnding);
  for (Taken& t : gEnding)
    if (t.signal == signal) ::sigaction(signal, &t.before, nullptr);
  errno = saved;
  // Blocked while this handler runs, the signal waits for its return.
  ::raise(signal);
}

// ---------------------------------------------------------------------------
// Stopping

Taken gStop = {SIGTSTP, {}, false};
Slots gBeforeStop;
Slots gAfterContinue;  // beside the beforeStop of its pair

sigset_t stopSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  return set;
}

// Runs the actions before the stop, stops as the signal would have, and
// once continued takes the signal again and runs the actions after.
void stopThenContinue(int) {
  const int saved = errno;
  runEach(gBeforeStop);
  ::sigaction(SIGTSTP, &gStop.before, nullptr);
  ::raise(SIGTSTP);
  // Blocked in this handler until now: the stop takes effect here, and the
  // program goes on from here once continued.
  const sigset_t stop = stopSignal();
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  struct sigaction again {};
  again.sa_handler = stopThenContinue;
  again.sa_flags = SA_RESTART;
  sigfillset(&again.sa_mask);
  ::sigaction(SIGTSTP, &again, nullptr);
  runEach(gAfterContinue);
  errno = saved;
}

}  // namespace

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const Taken& t : gEnding) sigaddset(&set, t.signal);
  return set;
}

void RunOnEndingSignals(Action action) {
  const SignalsBlocked blocked(EndingSignals());
  if (slotHolding(gOnEnding, action) != nullptr) return;
  std::atomic<Action>* empty = slotHolding(gOnEnding, nullptr);
  if (empty == nullptr) return;
  if (noneIn(gOnEnding))
    for (Taken& t : gEnding) take(t, runActionsThenEnd, 0);
  empty->store(action);
}

void StopRunningOnEndingSignals(Action action) {
  const SignalsBlocked blocked(EndingSignals());
  std::atomic<Action>* slot = slotHolding(gOnEnding, action);
  if (slot == nullptr) return;
  slot->store(nullptr);
  if (noneIn(gOnEnding))
    for (Taken& t : gEnding) giveBack(t);
}

void RunOnStop(Action beforeStop, Action afterContinue) {
  const SignalsBlocked blocked(stopSignal());
  if (slotHolding(gBeforeStop, beforeStop) != nullptr) return;
  std::atomic<Action>* empty = slotHolding(gBeforeStop, nullptr);
  if (empty == nullptr) return;
  if (noneIn(gBeforeStop)) take(gStop, stopThenContinue, SA_RESTART);
  gAfterContinue[empty - gBeforeStop].store(afterContinue);
  empty->store(beforeStop);
}

void StopRunningOnStop(Action beforeStop) {
  const SignalsBlocked blocked(stopSignal());
  std::atomic<Action>* slot = slotHolding(gBeforeStop, beforeStop);
  if (slot == nullptr) return;
  slot->store(nullptr);
  gAfterContinue[slot - gBeforeStop].store(nullptr);
  if (noneIn(gBeforeStop)) giveBack(gStop);
}

}  // namespace end
