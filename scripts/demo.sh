#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds rollwise and shows its main job on a throwaway Flatpak installation
# whose remote "flathub" is a local repository: it lists the versions of the
# sample app org.test.Hello, rolls it back to the previous build in your
# terminal, where flatpak asks you to confirm, then with -i to the oldest
# build, masked, so that `flatpak update` leaves it there. Your own Flatpak
# installations are never touched, and everything is removed at the end;
# with --keep, the throwaway world stays, to try rollwise in by hand, and
# the demo ends by saying how to enter it and how to remove it.
#
# The throwaway installation is a per-user one, for root as for anyone else:
# flatpak changes it without root and without its system helper.
set -euo pipefail
cd "$(dirname "$0")/.."

keep=false
case ${1-} in
  --keep) keep=true ;;
  "") ;;
  *) echo "usage: bash scripts/demo.sh [--keep]" >&2; exit 2 ;;
esac

bash scripts/deps.sh --demo

build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROLLWISE_TESTS=OFF >/dev/null
ninja -C "$build" rollwise >/dev/null
export PATH="$PWD/$build:$PATH"

sandbox=$(mktemp -d /tmp/rollwise-demo.XXXXXX)
remove="bash $PWD/tests/fixture/flathub-sandbox.sh --clean $sandbox/flathub; rm -rf $sandbox"
if ! $keep; then
  trap 'bash tests/fixture/flathub-sandbox.sh --clean "$sandbox/flathub"; rm -rf "$sandbox"' EXIT
fi
bash tests/fixture/flathub-sandbox.sh --remote user "$sandbox/flathub" 3
# shellcheck disable=SC1091
. "$sandbox/flathub/env.sh"
export HOME="$sandbox/home"

# The commands stand out in bold on a terminal; a log or a pipe gets the
# text alone.
bold='' normal=''
if [ -t 1 ]; then
  bold=$'\033[1m' normal=$'\033[0m'
fi
heading() { printf '\n%s$ %s%s\n' "$bold" "$*" "$normal"; }
show() {
  heading "$@"
  "$@"
}

# Runs a command that has flatpak ask before it changes anything. flatpak
# only asks, and reads the answer, on a terminal: where the demo has none,
# it lends flatpak a pseudo-terminal and answers y. flatpak then draws its
# progress in plain lines, as its table's redrawing in place would only
# make sense on that pseudo-terminal; and where the demo's own output is
# not a terminal, it is freed of the terminal's carriage returns and of any
# escape sequence.
confirmed() {
  if [ -t 0 ] && [ -t 1 ]; then
    show "$@"
    return
  fi
  [ -x "$build/pty_run" ] || c++ -std=c++20 -O2 tests/fixture/pty_run.cpp -o "$build/pty_run" -lutil
  heading "$@"
  echo "(no terminal here: answering flatpak's question with y)"
  if [ -t 1 ]; then
    FLATPAK_FANCY_OUTPUT=0 "$build/pty_run" --answer y -- "$@"
  else
    FLATPAK_FANCY_OUTPUT=0 "$build/pty_run" --answer y -- "$@" |
      sed -E $'s/\033\\[[0-9;?]*[ -\\/]*[@-~]//g; s/\r$//; s/.*\r//'
  fi
}

show rollwise get-versions org.test.Hello
oldest=$(rollwise get-versions org.test.Hello | tail -n 1 | sed 's/.* Version: //')
show flatpak info --show-commit org.test.Hello
confirmed rollwise org.test.Hello
show flatpak info --show-commit org.test.Hello
confirmed rollwise -i -v "$oldest" org.test.Hello
show flatpak mask --user
show flatpak update -y
show flatpak info --show-commit org.test.Hello
if $keep; then
  printf '\nThe sandbox in %s stays. To try rollwise in it, in a shell of its own:\n\n' "$sandbox"
  # shellcheck disable=SC2016 # $PATH is for the user's shell to expand
  printf '  . %s/flathub/env.sh; export HOME=%s/home PATH=%s:$PATH\n\n' "$sandbox" "$sandbox" "$PWD/$build"
  printf 'and to remove it:\n\n  %s\n' "$remove"
else
  printf '\nThe sandbox in %s is removed now.\n' "$sandbox"
fi
