#!/bin/bash
# SPDX-License-Identifier: MIT
# packaging/rollwise-rpm.recipe parses (rpmspec -P), and what it says works: its
# %build and %install, run as rpmbuild would run them, with the CMake
# macros as Fedora defines them (cmake-rpm-macros, where the generator is
# make's; Debian's rpm has none), build rollwise and install it into a
# throwaway root, where its %files name exactly the files installed, and
# its %check passes: the unit, e2e and faults tests, built by %build. The
# licence comes from the sources, as %license has it.
# Usage: rpm-recipe.sh <source dir>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
sources=$1
recipe=$sources/packaging/rollwise-rpm.recipe
need rpmspec cmake make

root=$scratch/root
macros=(
  --define "_topdir $scratch/rpmbuild"
  --define "buildroot $root"
  --define "__cmake_builddir $scratch/build"
  --define "cmake cmake -S . -B %{__cmake_builddir} -DCMAKE_INSTALL_PREFIX:PATH=%{_prefix} -DCMAKE_INSTALL_DO_STRIP:BOOL=OFF"
  --define "cmake_build cmake --build %{__cmake_builddir} %{?_smp_mflags}"
  --define "cmake_install DESTDIR=%{buildroot} cmake --install %{__cmake_builddir}"
  --define "ctest ctest --test-dir %{__cmake_builddir} --output-on-failure --force-new-ctest-process %{?_smp_mflags}"
)
if ! parsed=$(rpmspec -P "${macros[@]}" "$recipe" 2>&1); then
  fail "rpmspec -P cannot parse the RPM recipe: $parsed"
  finish
fi

# The lines of one section of the recipe, its macros expanded as rpmbuild
# expands them, comments and blank lines left out.
section() {
  local text
  text=$(awk -v name="%$1" '/^%(prep|build|install|check|files|changelog)( |$)/ { on = ($1 == name); next }
                           on' "$recipe")
  rpm "${macros[@]}" --eval "$text" | grep -Ev '^[[:space:]]*(#|$)'
}

for name in build install check; do
  script=$(section "$name")
  [ -n "$script" ] || { fail "the RPM recipe has no %$name"; continue; }
  unexpanded=$(grep '%' <<<"$script")
  [ -z "$unexpanded" ] || fail "%$name holds macros that nothing defines: $unexpanded"
  if ! log=$(cd "$sources" && bash -e -c "$script" 2>&1); then
    fail "%$name fails: $(tail -n 30 <<<"$log")"
    finish
  fi
  if [ "$name" = check ]; then
    ran=$(grep -E '^100% tests passed, 0 tests failed out of [1-9]' <<<"$log")
    [ -n "$ran" ] || fail "%check runs no tests: $(tail -n 10 <<<"$log")"
  fi
done

# %files: every file installed, each by one line, and the licence.
listed=$(section files | grep -v '^%license ')
licences=$(section files | sed -n 's/^%license //p')
[ "$licences" = LICENSE ] || fail "%files marks '$licences' as the licence, not LICENSE"
[ -f "$sources/LICENSE" ] || fail "there is no LICENSE in the sources"
installed=$(cd "$root" && find . \( -type f -o -type l \) -printf '/%P\n' | LC_ALL=C sort)
[ -n "$installed" ] || { fail "%install put nothing into $root"; finish; }
matched=
while IFS= read -r pattern; do
  # shellcheck disable=SC2053 # the line is a glob, as rpm reads it
  hits=$(while IFS= read -r file; do [[ $file == $pattern ]] && echo "$file"; done <<<"$installed")
  [ -n "$hits" ] || fail "%files lists $pattern, which %install did not install"
  matched+="$hits"$'\n'
done <<<"$listed"
unlisted=$(LC_ALL=C comm -23 <(echo "$installed") <(printf '%s' "$matched" | LC_ALL=C sort -u))
[ -z "$unlisted" ] || fail "installed, but not in %files: $unlisted"
twice=$(printf '%s' "$matched" | LC_ALL=C sort | uniq -d)
[ -z "$twice" ] || fail "listed twice in %files: $twice"

finish
