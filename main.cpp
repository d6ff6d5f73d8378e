// SPDX-License-Identifier: MIT
// rollwise: roll an installed Flatpak application back to an earlier build.
#include <exception>
#include <new>
#include <stdexcept>

#include "cmd/root.h"
#include "output/output.h"
#include "process/signals.h"

int main(int argc, char* argv[]) {
  // Whatever the parent set up, the exit status of every child must be
  // there to be read.
  process::TakeBackChildSignal();
  // The last resort: no input may end the program through std::terminate.
  // A report goes out instead, whole, and the status is 1.
  try {
    rollwise::Execute(argc, argv);
  } catch (const std::bad_alloc&) {
    output::Fatal({"not enough memory"});
  } catch (const std::length_error&) {
    output::Fatal({"not enough memory"});
  } catch (const std::exception& failure) {
    output::Fatal({"Error: ", failure.what()});
  } catch (...) {
    output::Fatal({"Error: unexpected failure"});
  }
  return 0;
}
