// SPDX-License-Identifier: MIT
// Waiting and draining: the captured pipes read while the child runs, one
// poll round at a time, then what it left in them, then its reaping.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "process/child.h"

namespace process::internal {

void Child::kill() const {
  if (!status && !waitError) ::kill(ownGroup ? -pid : pid, SIGKILL);
}

void Child::endGroup() const {
  if (ownGroup && !status && !waitError) ::kill(-pid, SIGKILL);
}

namespace {

using Clock = std::chrono::steady_clock;

// A read that brings less than this means the child writes in dribs and
// drabs; with a gathering delay, its output is left to gather in the pipe
// for that long before the next read.
constexpr size_t kDribble = 16 * 1024;

// Without a pidfd (older kernels) the child's end is looked for this often.
constexpr int kEndPollMs = 20;

int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// One read of the pipe into `into`, retried when interrupted; 0 at the
// pipe's end, or when a non-blocking one has nothing more for now.
size_t readInto(const Fd& fd, char* into, size_t most) {
  for (;;) {
    const ssize_t n = ::read(fd.get(), into, most);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

// Reads what is there now, at most `most` bytes, and hands it on, keeping
// what was handed within `bound` bytes (zero: no bound), as keepSome does.
size_t handOnSome(Drain& drain, size_t most, size_t bound, CutShort& cut) {
  if (!drain.scratch) drain.scratch = std::make_unique<char[]>(kChunk);
  const size_t got = readInto(drain.fd, drain.scratch.get(), std::min(most, kChunk));
  if (got == 0) return 0;
  drain.handed += got;
  if (bound != 0 && drain.handed > bound) {
    cut = Outcome::TooLarge;
    return got;
  }
  (*drain.handTo)(std::string_view(drain.scratch.get(), got));
  return got;
}

// Reads what is there now, at most `most` bytes, into the drain's capture,
// keeping it within `bound` bytes (zero: no bound). Returns how much it
// read, 0 once the pipe is at its end (or has nothing more for now, when it
// is non-blocking); `cut` says when it must not go on.
size_t keepSome(Drain& drain, size_t most, size_t bound, CutShort& cut) {
  // One byte past the bound tells a child that wrote too much from one
  // that wrote exactly that much.
  const size_t room = bound == 0 ? SIZE_MAX : bound + 1 - std::min(drain.sink->size(), bound);
  most = std::min(most, room);
  char* tail = drain.sink->reserveTail(most, bound == 0 ? SIZE_MAX : bound + 1);
  if (tail == nullptr) {
    cut = Outcome::OutOfMemory;
    return 0;
  }
  const size_t got = readInto(drain.fd, tail, most);
  drain.sink->commit(got);
  if (bound != 0 && drain.sink->size() > bound) cut = Outcome::TooLarge;
  return got;
}

size_t readSome(Drain& drain, size_t most, size_t bound, CutShort& cut) {
  return drain.handTo != nullptr ? handOnSome(drain, most, bound, cut) : keepSome(drain, most, bound, cut);
}

// One run's draining, carried from one poll round to the next.
struct Pump {
  Child& child;
  std::vector<Drain>& drains;
  const Command& command;
  std::optional<Clock::time_point> deadline;  // until it has passed
  std::optional<Clock::time_point> nextTick;  // with a Command::onTick
  bool gathering = false;  // the last read was small: let the output gather before the next
  CutShort cut;
};

// The caller's tick, once it is due.
void tickWhenDue(Pump& pump) {
  if (!pump.nextTick || Clock::now() < *pump.nextTick) return;
  pump.nextTick = Clock::now() + pump.command.tickEvery;
  pump.command.onTick();
}

// Milliseconds from now until `when`, at least 0 and at most a minute.
int millisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000));
}

// A child still running at its deadline is killed, once; the run's outcome
// is told by it (a child that ended on its own just before keeps its own).
void enforceDeadline(Pump& pump) {
  if (!pump.deadline || Clock::now() < *pump.deadline) return;
  pump.child.kill();
  pump.child.killedAtDeadline = true;
  pump.deadline.reset();
}

// The descriptors this round waits on: the open pipes, unless the output is
// left to gather, and last the child's pidfd, if it has one.
std::vector<pollfd> watchedThisRound(const Pump& pump) {
  std::vector<pollfd> watched;
  if (!pump.gathering)
    for (const Drain& d : pump.drains)
      if (d.fd.isOpen()) watched.push_back({d.fd.get(), POLLIN, 0});
  if (pump.child.pidfd.isOpen()) watched.push_back({pump.child.pidfd.get(), POLLIN, 0});
  return watched;
}

// How long this round's poll may wait, in milliseconds: the gathering
// delay, or without a pidfd the interval at which the child's end is looked
// for, and never past the deadline or the next tick; -1 is for as long as
// it takes.
int roundTimeout(const Pump& pump) {
  int wanted = pump.gathering                ? static_cast<int>(pump.command.gatherDelay.count())
               : pump.child.pidfd.isOpen() ? -1
                                           : kEndPollMs;
  for (const std::optional<Clock::time_point>& timer : {pump.deadline, pump.nextTick}) {
    if (!timer) continue;
    const int left = millisecondsUntil(*timer);
    wanted = wanted < 0 ? left : std::min(wanted, left);
  }
  return wanted;
}

// Reads each pipe that poll found ready; a pipe at its end is closed. A
// small read, with a gathering delay asked for, lets the next round wait.
void readReadyPipes(Pump& pump, const std::vector<pollfd>& watched) {
  const bool gathers = pump.command.gatherDelay.count() > 0;
  size_t slot = 0;
  for (Drain& d : pump.drains) {
    if (!d.fd.isOpen() || watched[slot++].revents == 0) continue;
    const size_t got = readSome(d, kChunk, pump.command.maxCapture, pump.cut);
    if (pump.cut) return;
    if (got == 0) d.fd.reset();
    if (got > 0 && got < kDribble && gathers) pump.gathering = true;
  }
}

// Whether the child has ended, by its pidfd (the last descriptor polled),
// or else by a wait that does not block and leaves it to be reaped, so that
// its pid still names its group.
bool hasEnded(Child& child, const std::vector<pollfd>& watched) {
  if (child.pidfd.isOpen()) return watched.back().revents != 0;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
    return info.si_pid == child.pid;
  if (errno != EINTR) child.waitError = std::string("wait: ") + std::strerror(errno);
  return child.waitError.has_value();
}

// One poll round: waits for output, the child's end or the next timer, and
// reads what came. False once there is nothing more to wait for.
bool pumpRound(Pump& pump) {
  enforceDeadline(pump);
  const bool wasGathering = pump.gathering;
  std::vector<pollfd> watched = watchedThisRound(pump);
  const int timeout = roundTimeout(pump);
  if (watched.empty() && timeout < 0) return false;
  pump.gathering = false;
  if (::poll(watched.data(), watched.size(), timeout) < 0) return errno == EINTR;
  if (!wasGathering) readReadyPipes(pump, watched);
  if (pump.cut) return false;
  if (hasEnded(pump.child, watched)) return false;
  tickWhenDue(pump);
  return true;
}

// A child's limit runs from its start. One started to be read later may
// have filled its pipe and waited for the reader all that while, which is
// no fault of its own: read only after its limit, it gets a moment more
// (the limit again, at most a second) to finish.
Clock::time_point deadlineOf(const Child& child, const Command& command) {
  const Clock::time_point limit = child.started + command.timeout;
  const Clock::time_point now = Clock::now();
  return limit > now ? limit : now + std::min(command.timeout, std::chrono::milliseconds{1000});
}

}  // namespace

// A grandchild may keep a pipe open long after the child has ended, and the
// caller must not wait for it: the draining stops as soon as the child has
// ended.
CutShort DrainWhileRunning(Child& child, std::vector<Drain>& drains, const Command& command) {
  Pump pump{child, drains, command, std::nullopt, std::nullopt, false, std::nullopt};
  if (command.timeout.count() > 0) pump.deadline = deadlineOf(child, command);
  if (command.onTick && command.tickEvery.count() > 0) pump.nextTick = Clock::now() + command.tickEvery;
  if (drains.empty() && !pump.deadline && !pump.nextTick) return std::nullopt;  // nothing to do but reap
  child.pidfd.reset(openPidfd(child.pid));
  while (pumpRound(pump)) {
  }
  return pump.cut;
}

// Whatever the child wrote before it ended is in the pipe now; takes that
// much and no more, without waiting for writers that outlive the child: a
// process it left behind may go on writing for ever, and reading until the
// pipe runs dry would then never end.
CutShort TakeTheRest(std::vector<Drain>& drains, const Command& command) {
  CutShort cut;
  for (Drain& d : drains) {
    if (!d.fd.isOpen()) continue;
    ::fcntl(d.fd.get(), F_SETFL, ::fcntl(d.fd.get(), F_GETFL) | O_NONBLOCK);
    int pending = 0;
    if (::ioctl(d.fd.get(), FIONREAD, &pending) != 0) pending = 0;
    for (auto left = static_cast<size_t>(pending); left > 0;) {
      const size_t got = readSome(d, left, command.maxCapture, cut);
      if (cut) return cut;
      if (got == 0) break;
      left -= got;
    }
    d.fd.reset();
  }
  return std::nullopt;
}

void WaitUntilEnded(const Child& child) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

// With no status there is nothing to tell success by, so the run has failed.
void Reap(Child& child) {
  while (!child.status && !child.waitError) {
    int status = 0;
    if (::waitpid(child.pid, &status, 0) == child.pid) child.status = status;
    else if (errno != EINTR) child.waitError = std::string("wait: ") + std::strerror(errno);
  }
}

}  // namespace process::internal
