// SPDX-License-Identifier: MIT
// The signals of a run: the terminal's, passed on to or kept from an
// interactive child, and SIGCHLD taken back for the runner.
#include <atomic>
#include <cerrno>
#include <csignal>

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

}  // namespace internal

void TakeBackChildSignal() { ::signal(SIGCHLD, SIG_DFL); }

}  // namespace process
