#!/bin/bash
# SPDX-License-Identifier: MIT
# rpm installs the package into a throwaway root (its dependencies are not
# there, hence --nodeps), where the program runs, the zsh script sits in
# site-functions, the licence and the manual page are whole, and removes
# it again, leaving no file behind. Needs root, as rpm sets the files'
# owners.
# Usage: rpm-install.sh <folder with the package> <version> <processor> <LICENSE>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
out=$1 version=$2 arch=$3 license=$4
[ "$(id -u)" = 0 ] || skip "installing a package needs root (run as root, as CI does, to include it)"
need rpm readelf man col

package=$out/rollwise-${version}-1.${arch}.rpm
[ -f "$package" ] || { fail "no package at $package (the install.rpm test makes it)"; finish; }

root=$scratch/root
mkdir -p "$root"
# Debian's rpm warns that it is not Debian's package manager; that is known.
quiet() { grep -v -e 'RPM should not be used directly' -e 'assuming you know what you are doing'; }
if ! log=$(rpm --root "$root" --nodeps -i "$package" 2>&1); then
  fail "rpm -i failed: $log"
  finish
fi
log=$(quiet <<<"$log")
[ -z "$log" ] || fail "rpm -i says: $log"
rpm --root "$root" -q rollwise >/dev/null 2>&1 || fail "after rpm -i, rpm -q does not know rollwise"

program=$root/usr/bin/rollwise
help=$("$program" --help 2>&1) || fail "the installed /usr/bin/rollwise --help fails: $help"
[[ $help == *--ignore-upgrage* ]] || fail "the installed rollwise --help lists no --ignore-upgrage: $help"
check_stripped_elf "$program" "rpm's program"
check_hardened_elf "$program" "rpm's program"
zsh_file=$root/usr/share/zsh/site-functions/_rollwise
if [ -f "$zsh_file" ]; then
  cmp -s "$zsh_file" <("$program" completion zsh) ||
    fail "site-functions/_rollwise is not what 'rollwise completion zsh' prints"
else
  fail "no zsh completion in /usr/share/zsh/site-functions"
fi
[ ! -e "$root/usr/share/zsh/vendor-completions" ] || fail "the rpm installs Debian's zsh folder"
cmp -s "$root/usr/share/licenses/rollwise/LICENSE" "$license" ||
  fail "/usr/share/licenses/rollwise/LICENSE is not the project's LICENSE"
page=$(LC_ALL=C MANWIDTH=80 man -P cat -l "$root/usr/share/man/man1/rollwise.1.gz" 2>&1 | col -b)
[[ $page == *NAME*rollwise* ]] || fail "the installed manual page does not render: $page"

if ! log=$(rpm --root "$root" -e rollwise 2>&1); then
  fail "rpm -e failed: $log"
  finish
fi
# The folders of other packages stay (no package here owns them); no file
# may, nor the licence folder, which is the package's own.
left=$(cd "$root" && find usr ! -type d -printf '%P\n')
[ -z "$left" ] || fail "left behind after rpm -e: $left"
[ ! -e "$root/usr/share/licenses/rollwise" ] || fail "rpm -e leaves /usr/share/licenses/rollwise"

finish
