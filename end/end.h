// SPDX-License-Identifier: MIT
// The end of the program, in one place: End(status), and what must run
// before the program ends, or is stopped, by a signal. The pieces that have
// something to do then register it here (the runner waits for its queries
// and ends or stops their process groups, the progress line erases itself);
// this piece knows none of them, and they know nothing of one another.
#pragma once

#include <chrono>
#include <csignal>

namespace end {

// An action run at the end of the program or on one of its signals. One
// run from a signal handler may do only what a handler may (write(2),
// kill(2), atomics).
using Action = void (*)();

// Ends the process with the status: each action registered with RunAtEnd
// runs first, then nothing pending runs after it, neither a destructor nor a
// handler registered to run at exit, so that a report is the last thing the
// program does. Every end of the program other than main's own return goes
// through here, except the one at a request's time limit (EndAfter), which
// a signal handler takes.
[[noreturn]] void End(int status);

// From now on, End runs the action before the process ends, after every
// action registered before it. Each action once, a few at a time.
void RunAtEnd(Action action);

// The signals that end this program: SIGINT, SIGQUIT, SIGTERM and SIGHUP.
sigset_t EndingSignals();

// The set blocked for as long as it lives, and then as it was before, so
// that no handler sees what it reads half changed, or so that a signal
// waits until a step is done.
class SignalsBlocked {
 public:
  explicit SignalsBlocked(const sigset_t& set) { ::sigprocmask(SIG_BLOCK, &set, &before_); }
  ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_{};
};

// From now on, an ending signal runs the action (with every other one
// registered) before it takes effect as it would have before the first was
// registered; a signal this program was started with ignored stays
// ignored, since it would not have ended it. Each action once, a few at a
// time; the signals' own actions are put back once the last is let go of.
void RunOnEndingSignals(Action action);
void StopRunningOnEndingSignals(Action action);

// The same for Ctrl-Z (SIGTSTP): `beforeStop` runs before the program stops,
// and `afterContinue` (when given) once it is continued (fg, bg: SIGCONT).
// Each pair is let go of by its `beforeStop`.
void RunOnStop(Action beforeStop, Action afterContinue = nullptr);
void StopRunningOnStop(Action beforeStop);

// Ends the process with the status once `after` has passed, whatever it is
// doing then (a timer and its signal, SIGALRM): for a request that must
// answer within a limit, or not at all. Nothing registered runs at that
// end. Armed only when no child is left to outlive the process.
void EndAfter(std::chrono::microseconds after, int status);

}  // namespace end
