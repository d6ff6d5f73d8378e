#!/bin/bash
# SPDX-License-Identifier: MIT
# The version is set once, in project(VERSION) of CMakeLists.txt, and
# everything that states it agrees: both packages' names and headers,
# their changelogs, the manual page in each, the newest release of
# CHANGELOG.md, which stands right under "Unreleased", and the source
# recipe packaging/rollwise-rpm.recipe, which rpmbuild reads without CMake.
# Usage: version.sh <version> <source dir> <folder with the .deb> <folder with the .rpm> <processor>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
version=$1 sources=$2 deb_out=$3 rpm_out=$4 arch=$5
need dpkg dpkg-deb rpm rpm2archive rpmspec tar gzip

declared=$(sed -nE 's/^project\(rollwise VERSION ([^ )]+).*/\1/p' "$sources/CMakeLists.txt")
[ "$declared" = "$version" ] || fail "CMakeLists.txt sets '$declared', the build has $version"

# Nothing else in the tree writes the version down: the manual page's
# source leaves .Os bare, and the build fills it in. Tests, benchmarks
# and fuzz inputs hold version-like numbers of their own.
if git -C "$sources" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  pattern="(^|[^0-9.])${version//./\\.}([^0-9.]|$)"
  copies=$(git -C "$sources" grep -nE "$pattern" -- . ':!CHANGELOG.md' ':!packaging/rollwise-rpm.recipe' \
             ':!tests/' ':!bench/' ':!fuzz/corpus/' |
           grep -v '^CMakeLists.txt:[0-9]*:project(rollwise VERSION ')
  [ -z "$copies" ] || fail "the version is written down beside project(VERSION):
$copies"
else
  echo "note: not a git checkout, so the tree is not searched for copies of the version"
fi

newest=$(grep -m 1 -E '^## \[[0-9]' "$sources/CHANGELOG.md")
[[ $newest =~ ^##\ \[([^]]+)\]\ -\ [0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] ||
  fail "CHANGELOG.md's newest release heading is not '## [version] - YYYY-MM-DD': $newest"
[ "${BASH_REMATCH[1]-}" = "$version" ] || fail "CHANGELOG.md's newest release is '${BASH_REMATCH[1]-}', not $version"
headings=$(grep -E '^## ' "$sources/CHANGELOG.md" | head -n 2)
[ "$headings" = "## [Unreleased]
$newest" ] || fail "CHANGELOG.md does not open with Unreleased and then the newest release:
$headings"

recipe=$sources/packaging/rollwise-rpm.recipe
recipe_version=$(rpmspec -q --srpm --qf '%{VERSION}' "$recipe" 2>&1)
[ "$recipe_version" = "$version" ] || fail "packaging/rollwise-rpm.recipe has Version '$recipe_version', not $version"
entry=$(sed -n '/^%changelog$/{n;p;q}' "$recipe")
[[ $entry == "* "*" - $version-"* ]] || fail "the RPM recipe's newest %changelog entry is not $version's: $entry"

# The Debian package.
deb=$deb_out/rollwise_${version}_$(dpkg --print-architecture).deb
if [ -f "$deb" ]; then
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's Version is $(dpkg-deb -f "$deb" Version)"
  dpkg-deb -x "$deb" "$scratch/deb"
  first=$(gzip -dc "$scratch/deb/usr/share/doc/rollwise/changelog.gz" | head -n 1)
  [[ $first == "rollwise ($version) "* ]] || fail "the .deb's changelog begins '$first'"
  os=$(gzip -dc "$scratch/deb/usr/share/man/man1/rollwise.1.gz" | grep '^\.Os')
  [ "$os" = ".Os rollwise $version" ] || fail "the .deb's manual page has '$os'"
else
  fail "no package at $deb (the install.deb test makes it)"
fi

# The RPM package.
package=$rpm_out/rollwise-${version}-1.${arch}.rpm
if [ -f "$package" ]; then
  [ "$(rpm -qp --qf '%{VERSION}' "$package" 2>/dev/null)" = "$version" ] ||
    fail "the .rpm's Version is $(rpm -qp --qf '%{VERSION}' "$package" 2>/dev/null)"
  first=$(rpm -qp --changelog "$package" 2>/dev/null | head -n 1)
  [[ $first == *" - $version-1" ]] || fail "the .rpm's changelog begins '$first'"
  mkdir -p "$scratch/rpm"
  rpm2archive - <"$package" | tar -xzf - -C "$scratch/rpm" ./usr/share/man/man1/rollwise.1.gz
  os=$(gzip -dc "$scratch/rpm/usr/share/man/man1/rollwise.1.gz" | grep '^\.Os')
  [ "$os" = ".Os rollwise $version" ] || fail "the .rpm's manual page has '$os'"
else
  fail "no package at $package (the install.rpm test makes it)"
fi

finish
