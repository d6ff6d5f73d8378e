# SPDX-License-Identifier: MIT
# Shared by the install tests: failure reports, a scratch folder, and the
# checks of an ELF binary that both the build tree's and the package's
# program must pass. Sourced, never run.

failures=0

# Records a failure and goes on, so that one run shows every fault.
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Ends the test: 0 when nothing failed.
finish() {
  if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  exit 0
}

# Ends the test as skipped (CTest's SKIP_RETURN_CODE) with the reason.
skip() {
  echo "SKIPPED: $*"
  exit 77
}

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null ||
      { echo "FAIL: '$tool' is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
  done
}

# A scratch folder, removed however the test ends.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/rollwise-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A home of the test's own, in the scratch folder: rpm keeps its database
# there (~/.rpmdb), rpmbuild, rpmlint and gpg their settings, and nothing
# is left in the home of whoever runs the tests, nor read from it.
export HOME=$scratch/home
mkdir "$HOME"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_RUNTIME_DIR GNUPGHOME

# The ordinary user for the tests that install or build as one: whoever
# runs the tests, or for root the user nobody, as the real-flatpak tests
# have it. as_user runs a command as that user.
# need_ordinary_user skips the test where root has no such user.
as_user_prefix=()
need_ordinary_user() {
  [ "$(id -u)" = 0 ] || return 0
  id nobody >/dev/null 2>&1 || skip "there is no user nobody to build and install as"
  command -v setpriv >/dev/null || skip "setpriv is not installed (apt-get install util-linux)"
  as_user_prefix=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)
}
as_user() { "${as_user_prefix[@]}" "$@"; }

# A folder in the scratch folder that belongs to that user.
user_folder() {
  local folder=$scratch/$1
  mkdir -p "$folder"
  if ((${#as_user_prefix[@]})); then
    chmod 755 "$scratch"
    chown "$(id -u nobody):$(id -g nobody)" "$folder"
  fi
  echo "$folder"
}

# The protections that do not depend on the build type, as the linker and
# the loader see them: a position-independent executable, full RELRO and
# the stack protector.
check_hardened_elf() {
  local binary=$1 what=$2 headers dynamic symbols
  headers=$(readelf -hlW "$binary") || { fail "$what: readelf cannot read $binary"; return; }
  dynamic=$(readelf -dW "$binary")
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -Eq 'Type: +DYN' <<<"$headers" || fail "$what: not a position-independent executable"
  grep -Eq 'FLAGS_1\).*PIE' <<<"$dynamic" || fail "$what: no PIE flag in the dynamic section"
  grep -q GNU_RELRO <<<"$headers" || fail "$what: no GNU_RELRO segment (no RELRO)"
  grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1\).*NOW' <<<"$dynamic" ||
    fail "$what: no BIND_NOW (RELRO is partial, not full)"
  grep -q 'UND __stack_chk_fail' <<<"$symbols" || fail "$what: no stack protector (__stack_chk_fail)"
}

# Only a fortified build calls glibc's checking variants (__memcpy_chk,
# __snprintf_chk, ...).
check_fortified_elf() {
  local binary=$1 what=$2 symbols
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -Eq 'UND __[a-z0-9_]+_chk(@|$)' <<<"$symbols" ||
    fail "$what: no fortified function (__*_chk): built without _FORTIFY_SOURCE"
}

# Stripped the way the distributions strip: no symbols, no debugging
# information, and not the compilers' version strings either.
check_stripped_elf() {
  local binary=$1 what=$2 sections
  sections=$(readelf -SW "$binary") || { fail "$what: readelf cannot read $binary"; return; }
  local section
  for section in .symtab .debug_info .debug_line .comment; do
    grep -qF " $section " <<<"$sections" && fail "$what: not stripped, has a $section section"
  done
  return 0
}
