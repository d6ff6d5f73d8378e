#!/bin/bash
# SPDX-License-Identifier: MIT
# `cpack -G RPM` makes rollwise-<version>-1.<arch>.rpm: exactly the files
# at the paths Fedora uses, with their modes, the licence marked as one,
# flatpak required beside the libraries rpmbuild finds, the licence MIT, a
# summary and a description. Leaves the package in <out dir> for the
# install and version tests.
# Usage: rpm.sh <build dir> <out dir> <version> <processor>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
build=$1 out=$2 version=$3 arch=$4
need cpack rpm rpmbuild

rm -rf "$out"
if ! log=$(cpack -G RPM --config "$build/CPackConfig.cmake" -B "$out" 2>&1); then
  fail "cpack failed: $log"
  finish
fi
package=$out/rollwise-${version}-1.${arch}.rpm
made=$(cd "$out" && ls -- *.rpm 2>/dev/null | tr '\n' ' ')
[ "$made" = "${package##*/} " ] || { fail "cpack made '${made}', not ${package##*/}"; finish; }
query() { rpm -qp "$@" "$package" 2>/dev/null; }

# The files, and the one folder the package owns: its licence's.
expected="/usr/bin/rollwise
/usr/share/bash-completion/completions/rollwise
/usr/share/fish/vendor_completions.d/rollwise.fish
/usr/share/licenses/rollwise
/usr/share/licenses/rollwise/LICENSE
/usr/share/man/man1/rollwise.1.gz
/usr/share/zsh/site-functions/_rollwise"
listed=$(query -l | LC_ALL=C sort)
[ "$listed" = "$expected" ] || fail "rpm -qpl differs from the expected files:
$(diff <(echo "$expected") <(echo "$listed"))"
modes=$(query --qf '[%{FILEMODES:perms} %{FILEUSERNAME}/%{FILEGROUPNAME} %{FILENAMES}\n]' | LC_ALL=C sort -k3)
expected_modes="-rwxr-xr-x root/root /usr/bin/rollwise
-rw-r--r-- root/root /usr/share/bash-completion/completions/rollwise
-rw-r--r-- root/root /usr/share/fish/vendor_completions.d/rollwise.fish
drwxr-xr-x root/root /usr/share/licenses/rollwise
-rw-r--r-- root/root /usr/share/licenses/rollwise/LICENSE
-rw-r--r-- root/root /usr/share/man/man1/rollwise.1.gz
-rw-r--r-- root/root /usr/share/zsh/site-functions/_rollwise"
[ "$modes" = "$expected_modes" ] || fail "file modes or owners differ:
$(diff <(echo "$expected_modes") <(echo "$modes"))"
[ "$(query -L)" = /usr/share/licenses/rollwise/LICENSE ] ||
  fail "the licence is not marked %license: rpm -qpL says '$(query -L)'"

# flatpak, and otherwise only what rpmbuild found in the program: shared
# libraries, the loader's hash style and rpm's own features.
requires=$(query -R)
grep -qx flatpak <<<"$requires" || fail "rpm -qpR does not require flatpak:
$requires"
grep -q '^libstdc++\.so\.6' <<<"$requires" || fail "rpm -qpR does not require the C++ runtime:
$requires"
odd=$(grep -vx -e flatpak -e '[^ ]*\.so\.[0-9][^ ]*' -e 'rtld(GNU_HASH)' -e 'rpmlib(.*' <<<"$requires")
[ -z "$odd" ] || fail "rpm -qpR has requirements beyond flatpak and the libraries: $odd"

# The header as rpm -qpi shows it: field | what it must match.
info=$(query -i)
while IFS='|' read -r name pattern; do
  value=$(sed -n "s/^$name *: //p" <<<"$info" | head -n 1)
  [[ $value =~ $pattern ]] || fail "rpm -qpi: $name is '$value', which does not match /$pattern/"
done <<EOT
Name|^rollwise$
Version|^${version//./\\.}$
Release|^1$
Architecture|^$arch$
License|^MIT$
Summary|^[A-Z][^.]{9,78}[^.]$
EOT
# Installed at the paths above, not wherever the installer chooses.
[ "$(query --qf '%{PREFIXES}')" = "(none)" ] || fail "the package is relocatable: $(query --qf '%{PREFIXES}')"
description=$(sed -n '/^Description :$/,$p' <<<"$info" | tail -n +2)
[ "$(wc -l <<<"$description")" -ge 2 ] || fail "no description: $description"
wide=$(awk 'length > 80' <<<"$description")
[ -z "$wide" ] || fail "description lines wider than 80 columns: $wide"

finish
