#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds rollwise and runs every test. Installs what is missing first (as
# root; otherwise it says what to install).
#
#   test.sh                    everything, as CI runs it, in steps; the last
#                              lines are the summary: each step, passed,
#                              failed or not run, and its time
#   test.sh --quick [ARG...]   the everyday loop: no apt-get, no root needed;
#                              the dev preset's build (build/dev) and its tests
#                              but the packaging ones (which build rollwise
#                              again), with any ARG handed to ctest; ARGs that
#                              choose tests (-L unit, -R Downgrade, -L packaging)
#                              choose among all of them
set -euo pipefail
cd "$(dirname "$0")/.."

# Whether ctest's arguments choose the tests to run themselves.
chooses_tests() {
  local arg
  for arg in "$@"; do
    case $arg in
      -L* | -LE* | -R* | -E* | -I* | --label-* | --tests-regex* | --exclude-regex* | --tests-information*) return 0 ;;
    esac
  done
  return 1
}

if [ "${1-}" = --quick ]; then
  shift
  cmake --preset dev >/dev/null
  cmake --build --preset dev
  chooses_tests "$@" || set -- -LE packaging "$@"
  exec ctest --preset dev -j "$(nproc)" "$@"
fi

build=${BUILD_DIR:-build/ci}
release_build=${RELEASE_BUILD_DIR:-build/ci-release}
sanitize_build=${SANITIZE_BUILD_DIR:-build/ci-sanitize}
fuzz_build=${FUZZ_BUILD_DIR:-build/ci-fuzz}
fuzz_seconds=${ROLLWISE_FUZZ_SECONDS:-60}
fuzz_targets=(history commit_date command_line)
# The other flatpak users have beside the one installed (Debian 12 moved
# from 1.14 to 1.16; Ubuntu 24.04 has 1.14): the real-flatpak tests run
# against it too, Debian's package unpacked in a folder of the build.
other_flatpak=1.14.10-1~deb12u2
other_flatpak_dir=${OTHER_FLATPAK_DIR:-build/flatpak-$other_flatpak}
# The flatpak versions the real-flatpak tests ran against, one a line, for
# the summary (the steps run in subshells of their own).
ran_against=$(mktemp)
trap 'rm -f "$ran_against"' EXIT

# ---------------------------------------------------------------------------
# The steps. Each is a function that fails at its first failing command.

build_ci() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLLWISE_WERROR=ON \
        -DROLLWISE_TESTS=ON >/dev/null
  ninja -C "$build"
}

test_ci() {
  flatpak --version >>"$ran_against" 2>/dev/null || true
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -LE packaging
}

# The packages, the RPM recipe and the builds from source, each of which
# builds rollwise or its packages again: a step of their own, so that the
# summary shows what they cost.
test_packaging() {
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L packaging
}

# The program alone, optimized as distributions build it: the optimizer's
# flow analysis warns of things that the RelWithDebInfo build never sees.
build_release() {
  cmake -S . -B "$release_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROLLWISE_WERROR=ON \
        -DROLLWISE_TESTS=OFF >/dev/null
  ninja -C "$release_build" rollwise
}

fetch_other_flatpak() {
  bash scripts/deps.sh --flatpak "$other_flatpak" "$other_flatpak_dir"
}

# The real-flatpak tests again, with the other flatpak first on PATH: the
# sandbox, and rollwise in it, run the flatpak found first there.
test_other_flatpak() {
  local dir version
  dir=$(cd "$other_flatpak_dir/usr/bin" && pwd)
  version=$(PATH="$dir:$PATH" flatpak --version)
  [ "$version" = "Flatpak ${other_flatpak%%-*}" ] ||
    { echo "$dir/flatpak says '$version', not Flatpak ${other_flatpak%%-*}" >&2; return 1; }
  echo "$version" >>"$ran_against"
  PATH="$dir:$PATH" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L real-flatpak
}

# The whole suite again, built with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own. A finding ends
# the process that made it, with status 86, which no test expects: a report
# from a rollwise that a test runs fails that test even where the test
# looks at the status alone. rollwise ends some runs with _exit (a fatal
# report, the end of a downgrade), which skips the leak check of those
# runs; that is intended, as nothing is freed at such an end.
#
# Warnings are the first build's business: the instrumentation changes
# GCC's flow analysis (CMakeLists.txt turns off the warning it misleads),
# so the sanitized build does not make warnings errors.
build_sanitize() {
  cmake -S . -B "$sanitize_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLLWISE_WERROR=OFF \
        -DROLLWISE_TESTS=ON -DROLLWISE_SANITIZE=ON >/dev/null
  ninja -C "$sanitize_build"
}

test_sanitize() {
  ASAN_OPTIONS=halt_on_error=1:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1 \
  UBSAN_OPTIONS=halt_on_error=1:exitcode=86:print_stacktrace=1 \
  LSAN_OPTIONS=exitcode=86 \
    ctest --test-dir "$sanitize_build" --output-on-failure -j "$(nproc)"
}

build_fuzz() {
  cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DROLLWISE_FUZZ=ON -DROLLWISE_TESTS=OFF -DROLLWISE_HARDENING=OFF >/dev/null
  ninja -C "$fuzz_build" "${fuzz_targets[@]/#/fuzz_}"
}

# One libFuzzer target for ROLLWISE_FUZZ_SECONDS seconds (60 by default; a
# few are enough for a local run), from its seed corpus in fuzz/corpus. The
# inputs it finds go to a scratch folder, not into the tree. A crash, a
# leak, undefined behaviour, a broken invariant or an input that runs for
# more than 10 s fails the run, and the input is kept in the build folder.
fuzz() {
  local target=$1 found log runs rate status=0
  found=$(mktemp -d)
  log="$fuzz_build/fuzz-$target.log"
  "$fuzz_build/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$fuzz_build/fuzz-$target-" "$found" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  rm -rf "$found"
  if ((status)); then
    tail -n 60 "$log"
    echo "fuzz $target: FAILED; the input is in $fuzz_build/fuzz-$target-*" >&2
    return 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "fuzz $target: $runs inputs in ${fuzz_seconds} s ($rate a second), nothing found"
}

# The bash completion script as the program prints it, with and without
# descriptions, through shellcheck (its source in cli/completion/ still
# holds the placeholders for the program's name).
check_shell() {
  "$build/rollwise" completion bash | shellcheck --shell=bash -
  "$build/rollwise" completion bash --no-descriptions | shellcheck --shell=bash -
  echo "shellcheck: the bash completion script, nothing found"
}

# clang-tidy with the checks chosen in .clang-tidy, over the program's own
# sources. It counts the warnings it hid in other people's headers ("71988
# warnings generated."), which says nothing of ours; only findings are shown.
check_tidy() {
  local sources=(main.cpp cli/*.cpp cmd/*.cpp dates/*.cpp end/*.cpp output/*.cpp process/*.cpp text/*.cpp fuzz/*.cpp)
  printf '%s\n' "${sources[@]}" |
    xargs -P "$(nproc)" -n 1 clang-tidy-14 -p "$build" --quiet 2>&1 |
    { grep -Ev '^[0-9]+ warnings? generated\.$' || true; }
  echo "clang-tidy: ${#sources[@]} files, nothing found"
}

# cppcheck, with the findings that are choices kept in .cppcheck-suppressions.
check_cpp() {
  cppcheck --std=c++20 --language=c++ --library=posix --enable=warning,performance,portability,style \
    --inline-suppr --suppressions-list=.cppcheck-suppressions --error-exitcode=1 --quiet -j "$(nproc)" \
    -I . main.cpp cli cmd dates end output process text fuzz
  echo "cppcheck: nothing found"
}

# ---------------------------------------------------------------------------
# Running them. A failed step fails the run, and the steps that need it are
# not run; the others still are, so that one run shows every failure.

names=()
declare -A outcome=() took=()

# step NAME [NEEDED STEP...] -- COMMAND...
step() {
  local name=$1 needed started status
  shift
  names+=("$name")
  while [ "$1" != -- ]; do
    needed=$1
    shift
    if [ "${outcome[$needed]-}" != passed ]; then
      outcome[$name]="not run"
      while [ "$1" != -- ]; do shift; done
      return 0
    fi
  done
  shift
  echo "=== $name"
  started=$SECONDS
  # Out of a condition, so that the step still stops at its first failure.
  set +e
  (set -e; "$@")
  status=$?
  set -e
  took[$name]=$((SECONDS - started))
  if ((status)); then outcome[$name]=failed; else outcome[$name]=passed; fi
}

step deps -- bash scripts/deps.sh
step build deps -- build_ci
step tests build -- test_ci
step packaging build -- test_packaging
step "release build" deps -- build_release
step "other flatpak" deps -- fetch_other_flatpak
step "real-flatpak ${other_flatpak%%-*}" build "other flatpak" -- test_other_flatpak
step "sanitize build" deps -- build_sanitize
step "sanitize tests" "sanitize build" -- test_sanitize
step "fuzz build" deps -- build_fuzz
for target in "${fuzz_targets[@]}"; do
  step "fuzz $target" "fuzz build" -- fuzz "$target"
done
step shellcheck build -- check_shell
step clang-tidy build -- check_tidy
step cppcheck deps -- check_cpp

declare -A count=([passed]=0 [failed]=0 ["not run"]=0)
echo
echo "=== summary"
for name in "${names[@]}"; do
  result=${outcome[$name]}
  count[$result]=$((count[$result] + 1))
  if [ "$result" = "not run" ]; then
    printf '%-22s %s\n' "$name" "$result"
  else
    printf '%-22s %-7s %5d s\n' "$name" "$result" "${took[$name]}"
  fi
done
ran=$(paste -s -d , "$ran_against" | sed 's/,/, /g')
echo "real-flatpak tests ran against: ${ran:-no flatpak}"
verdict=passed
((count[passed] == ${#names[@]})) || verdict=FAILED
echo "$verdict: ${count[passed]} passed, ${count[failed]} failed, ${count[not run]} not run, in $SECONDS s"
[ "$verdict" = passed ]
