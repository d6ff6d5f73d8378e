#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds rollwise and runs every test. Installs what is missing first (as
# root; otherwise it says what to install).
#
#   test.sh                    everything, as CI runs it
#   test.sh --quick [ARG...]   the everyday loop: no apt-get, no root needed;
#                              the dev preset's build (build/dev) and its tests,
#                              with any ARG handed to ctest (e.g. -L unit)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1-}" = --quick ]; then
  shift
  cmake --preset dev >/dev/null
  cmake --build --preset dev
  exec ctest --preset dev -j "$(nproc)" "$@"
fi

bash scripts/deps.sh

build=${BUILD_DIR:-build/ci}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLLWISE_WERROR=ON >/dev/null
ninja -C "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# ---------------------------------------------------------------------------
# Reliability steps: the suite under the sanitizers, the fuzz targets, and
# the static checks. Each fails the run on any finding.

# The whole suite again, built with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own. A finding ends
# the process that made it, with status 86, which no test expects: a report
# from a rollwise that a test runs fails that test even where the test
# looks at the status alone. rollwise ends some runs with _exit (a fatal
# report, the end of a downgrade), which skips the leak check of those
# runs; that is intended, as nothing is freed at such an end.
reliability_passed=0
sanitize_build=${SANITIZE_BUILD_DIR:-build/ci-sanitize}
# Warnings are the first build's business: the instrumentation changes
# GCC's flow analysis, and its -Wmaybe-uninitialized then fires on code
# that is fine, so the sanitized build does not make them errors.
cmake -S . -B "$sanitize_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLLWISE_WERROR=OFF \
  -DROLLWISE_SANITIZE=ON >/dev/null
ninja -C "$sanitize_build"
ASAN_OPTIONS=halt_on_error=1:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1 \
UBSAN_OPTIONS=halt_on_error=1:exitcode=86:print_stacktrace=1 \
LSAN_OPTIONS=exitcode=86 \
  ctest --test-dir "$sanitize_build" --output-on-failure -j "$(nproc)"
reliability_passed=$((reliability_passed + 1))

# Each libFuzzer target for ROLLWISE_FUZZ_SECONDS seconds (60 by default; a
# few are enough for a local run), from its seed corpus in fuzz/corpus. The
# inputs it finds go to a scratch folder, not into the tree. A crash, a
# leak, undefined behaviour, a broken invariant or an input that runs for
# more than 10 s fails the run, and the input is kept in the build folder.
fuzz_build=${FUZZ_BUILD_DIR:-build/ci-fuzz}
fuzz_seconds=${ROLLWISE_FUZZ_SECONDS:-60}
cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROLLWISE_FUZZ=ON -DROLLWISE_TESTS=OFF -DROLLWISE_HARDENING=OFF >/dev/null
fuzz_targets=(history commit_date command_line)
ninja -C "$fuzz_build" "${fuzz_targets[@]/#/fuzz_}"
for target in "${fuzz_targets[@]}"; do
  found=$(mktemp -d)
  log="$fuzz_build/fuzz-$target.log"
  if ! "$fuzz_build/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$fuzz_build/fuzz-$target-" "$found" "fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz $target: FAILED; the input is in $fuzz_build/fuzz-$target-*" >&2
    rm -rf "$found"
    exit 1
  fi
  rm -rf "$found"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "fuzz $target: $runs inputs in ${fuzz_seconds} s ($rate a second), nothing found"
  reliability_passed=$((reliability_passed + 1))
done

# The bash completion script as the program prints it, with and without
# descriptions, through shellcheck (its source in cli/completion/ still
# holds the placeholders for the program's name).
"$build/rollwise" completion bash | shellcheck --shell=bash -
"$build/rollwise" completion bash --no-descriptions | shellcheck --shell=bash -
echo "shellcheck: the bash completion script, nothing found"
reliability_passed=$((reliability_passed + 1))

# clang-tidy with the checks chosen in .clang-tidy, and cppcheck, over the
# program's own sources.
program_sources=(main.cpp cli/*.cpp cmd/*.cpp dates/*.cpp output/*.cpp process/*.cpp fuzz/*.cpp)
printf '%s\n' "${program_sources[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy-14 -p "$build" --quiet
echo "clang-tidy: ${#program_sources[@]} files, nothing found"
reliability_passed=$((reliability_passed + 1))
cppcheck --std=c++20 --language=c++ --library=posix --enable=warning,performance,portability,style \
  --inline-suppr --suppressions-list=.cppcheck-suppressions --error-exitcode=1 --quiet -j "$(nproc)" \
  -I . main.cpp cli cmd dates output process fuzz
echo "cppcheck: nothing found"
reliability_passed=$((reliability_passed + 1))

# Every step above stops the run at its first failure.
echo "reliability: $reliability_passed passed, 0 failed"
