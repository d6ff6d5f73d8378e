// SPDX-License-Identifier: MIT
// The signals of the program as a whole that the runner answers for:
// SIGCHLD taken back. What runs before a signal ends or stops the program
// is end/'s.
#pragma once

namespace process {

// Sets SIGCHLD to its default action. Started with it ignored, the system
// reaps children by itself and no exit status could ever be read.
void TakeBackChildSignal();

}  // namespace process
