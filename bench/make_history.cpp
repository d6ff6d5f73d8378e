// SPDX-License-Identifier: MIT
// Writes a synthetic history of N commits to standard output, for the
// whole-process comparisons: `rollwise_make_history 100000 > history.txt`.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/synthetic_history.h"
#include "output/output.h"

int main(int argc, char* argv[]) {
  char* end = nullptr;
  const unsigned long long commits = argc == 2 ? std::strtoull(argv[1], &end, 10) : 0;
  if (argc != 2 || end == argv[1] || *end != '\0' || commits == 0) {
    std::fprintf(stderr, "usage: %s COMMITS\n", argv[0]);
    return 2;
  }
  const std::string history = bench::SyntheticHistory(static_cast<size_t>(commits));
  return output::WriteAll(1, history) ? 0 : 1;
}
