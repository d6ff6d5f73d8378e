// SPDX-License-Identifier: MIT
// The end of the program: End and what runs before it, and the timer that
// ends a request at its limit.
#include "end/end.h"

#include <atomic>
#include <sys/time.h>
#include <unistd.h>

namespace end {
namespace {

// Filled in order, and never emptied: what must happen at the end stays
// to be done.
std::atomic<Action> gAtEnd[4];

std::atomic<int> gEndStatus{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void RunAtEnd(Action action) {
  for (std::atomic<Action>& slot : gAtEnd) {
    Action empty = nullptr;
    if (slot.compare_exchange_strong(empty, action) || empty == action) return;
  }
}

void End(int status) {
  for (const std::atomic<Action>& slot : gAtEnd)
    if (const Action action = slot.load()) action();
  ::_exit(status);
}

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

}  // namespace end
