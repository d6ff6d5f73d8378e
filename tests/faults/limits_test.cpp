// rollwise at the limits of time, memory and its own standard output:
// completion queries that hang, flood or leave processes behind, a history
// too large for the memory allowed, and a non-blocking standard output
// read slowly. Each ends within its limit, with a report or nothing at
// all, never an abort, never a cut line, and nothing left running.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "faults/faults.h"
#include "support/harness.h"

namespace {

using harness::FakeFlatpak;
using harness::Outcome;

}  // namespace
