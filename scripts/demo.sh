#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds rollwise and shows its main job on a throwaway Flatpak installation
# whose remote "flathub" is a local repository: it lists the versions of the
# sample app org.test.Hello, then rolls it back to the previous build in
# your terminal, where flatpak asks you to confirm. Your own Flatpak
# installations are never touched, and everything is removed at the end.
#
# The throwaway installation is a per-user one, for root as for anyone else:
# flatpak changes it without root and without its system helper.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --demo

build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROLLWISE_TESTS=OFF >/dev/null
ninja -C "$build" rollwise >/dev/null
export PATH="$PWD/$build:$PATH"

sandbox=$(mktemp -d /tmp/rollwise-demo.XXXXXX)
trap 'bash tests/fixture/flathub-sandbox.sh --clean "$sandbox/flathub"; rm -rf "$sandbox"' EXIT
bash tests/fixture/flathub-sandbox.sh --remote user "$sandbox/flathub" 3
# shellcheck disable=SC1091
. "$sandbox/flathub/env.sh"
export HOME="$sandbox/home"

show() {
  printf '\n\033[1m$ %s\033[0m\n' "$*"
  "$@"
}

show rollwise get-versions org.test.Hello
show flatpak info --show-commit org.test.Hello
if [ -t 0 ] && [ -t 1 ]; then
  show rollwise org.test.Hello
else
  # flatpak only asks, and reads the answer, on a terminal: lend it one.
  c++ -std=c++20 -O2 tests/fixture/pty_run.cpp -o "$build/pty_run" -lutil
  echo "(no terminal here: answering flatpak's question with y)"
  show "$build/pty_run" --answer y -- rollwise org.test.Hello
fi
show flatpak info --show-commit org.test.Hello
printf '\nThe sandbox in %s is removed now.\n' "$sandbox"
