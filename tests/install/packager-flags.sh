#!/bin/bash
# SPDX-License-Identifier: MIT
# A distribution's own flags win over the hardening the build adds: what
# CXXFLAGS or LDFLAGS already set, or turn off, stays so on the compiler's
# and the linker's command line, and what they leave open is added. The
# compiler itself says what it ends up with: the level of _FORTIFY_SOURCE
# and the stack protector's macro, on main.cpp's own compile line.
# Usage: packager-flags.sh <source dir>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
sources=$1
need cmake ninja

# What the compiler defines, on the compile line of main.cpp in <build>.
defined_by() {
  local line
  line=$(ninja -C "$1" -t commands rollwise | grep -F -- "-c $sources/main.cpp") || return 1
  (cd "$1" && sh -c "$(sed -E 's/ -o [^ ]+ -c / -dM -E /' <<<"$line")")
}

# case | CXXFLAGS | LDFLAGS | macros the compile must end with | the link line must not have
cases="none given|||_FORTIFY_SOURCE 2;__SSP_STRONG__ 3|
the packager's level 3|-D_FORTIFY_SOURCE=3||_FORTIFY_SOURCE 3;__SSP_STRONG__ 3|
Fedora's form|-O2 -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -fstack-protector-strong||_FORTIFY_SOURCE 3;__SSP_STRONG__ 3|
another stack protector|-fstack-protector-all||_FORTIFY_SOURCE 2;__SSP_ALL__ 2|
everything turned off|-fno-stack-protector -U_FORTIFY_SOURCE|-Wl,-z,norelro -Wl,-z,lazy||-z,relro -z,now"

while IFS='|' read -r name cxxflags ldflags macros unwanted; do
  build=$scratch/build-${name// /-}
  if ! log=$(CXXFLAGS=$cxxflags LDFLAGS=$ldflags cmake -S "$sources" -B "$build" -G Ninja \
             -DROLLWISE_TESTS=OFF 2>&1); then
    fail "$name: the configure fails: $log"
    continue
  fi
  if ! defined=$(defined_by "$build" 2>&1); then
    fail "$name: main.cpp's compile line does not compile: $defined"
    continue
  fi
  got=$(grep -E '^#define (_FORTIFY_SOURCE|__SSP[A-Z_]*__) ' <<<"$defined" | sed 's/^#define //' | LC_ALL=C sort | paste -sd ';')
  [ "$got" = "$macros" ] || fail "$name (CXXFLAGS='$cxxflags'): the compiler ends with '$got', not '$macros'"
  link=$(ninja -C "$build" -t commands rollwise | tail -n 1)
  for flag in $unwanted; do
    [[ $link != *"$flag"* ]] || fail "$name (LDFLAGS='$ldflags'): the link line adds $flag: $link"
  done
done <<<"$cases"

finish
