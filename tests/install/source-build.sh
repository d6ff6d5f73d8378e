#!/bin/bash
# SPDX-License-Identifier: MIT
# The README's build recipe on a machine with the demo's packages alone,
# as an ordinary user: without GoogleTest (hidden from CMake here), the
# configure says in one line that it leaves the tests out, the build
# succeeds, and there is no test to run, nor a fuzz program; asked for,
# the tests make the configure fail instead. Leaves the build in <tree>
# for the per-user install test.
# Usage: source-build.sh <source dir> <tree>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
sources=$1 tree=$2
need cmake ninja
need_ordinary_user

rm -rf "$tree"
mkdir -p "$tree"
home=$(user_folder home-of-user)
if ((${#as_user_prefix[@]})); then
  chown "$(id -u nobody):$(id -g nobody)" "$tree"
  as_user test -r "$sources/CMakeLists.txt" || skip "nobody cannot read the sources in $sources"
fi
build() { as_user env HOME="$home" "$@"; }

without_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
if ! log=$(build cmake -S "$sources" -B "$tree" -G Ninja "$without_gtest" 2>&1); then
  fail "the configure without GoogleTest fails: $log"
  finish
fi
said=$(grep -i -e gtest -e googletest <<<"$log")
[ "$said" = "-- GoogleTest not found: building without the tests (-DROLLWISE_TESTS=ON requires them)" ] ||
  fail "the configure does not say in one line that it leaves out the tests: '$said'"
log=$(build ninja -C "$tree" 2>&1) || fail "the build without GoogleTest fails: $log"
[ -x "$tree/rollwise" ] || fail "the build made no rollwise"
targets=$(ninja -C "$tree" -t targets all 2>&1)
grep -q '^test:' <<<"$targets" && fail "the build without GoogleTest has a test target"
# The fuzz programs serve the tests and fuzzing alone.
fuzz=$(grep -o '^fuzz_[a-z_]*' <<<"$targets")
[ -z "$fuzz" ] || fail "the build without the tests builds the fuzz programs: $fuzz"
[ ! -e "$tree/CTestTestfile.cmake" ] || fail "the build without GoogleTest has tests for ctest"

# Asked for by name, the tests need GoogleTest.
asked=$(user_folder asked)
if log=$(build cmake -S "$sources" -B "$asked" -G Ninja "$without_gtest" -DROLLWISE_TESTS=ON 2>&1); then
  fail "-DROLLWISE_TESTS=ON configures without GoogleTest: $log"
fi

finish
