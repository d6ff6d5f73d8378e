// SPDX-License-Identifier: MIT
// The signals of the program as a whole: what runs before one ends it, the
// timer that ends a request at its limit, and SIGCHLD taken back.
#pragma once

#include <chrono>

namespace process {

// An action for the signals that end this program (SIGINT, SIGQUIT, SIGTERM,
// SIGHUP). It runs inside a signal handler, so it may do only what one may
// (write(2), kill(2), atomics).
using EndingAction = void (*)();

// From now on, such a signal runs the action (with every other one
// registered) before it takes effect as it would have before the first was
// registered; a signal this program ignores stays ignored, since it would
// not have ended it. Each action once, a few at a time; the signals' own
// actions are put back once the last is let go of.
void RunOnEndingSignals(EndingAction action);
void StopRunningOnEndingSignals(EndingAction action);

// Ends the process with the status once `after` has passed, whatever it is
// doing then (a timer and its signal, SIGALRM): for a request that must
// answer within a limit, or not at all. Nothing pending runs at that end,
// as at every other end of the program. Armed only when no child is left
// to outlive the process.
void EndAfter(std::chrono::microseconds after, int status);

// Sets SIGCHLD to its default action. Started with it ignored, the system
// reaps children by itself and no exit status could ever be read.
void TakeBackChildSignal();

}  // namespace process
