#!/bin/bash
# SPDX-License-Identifier: MIT
# dpkg installs the package, its dependencies satisfied by what this
# machine has installed, and removes it again without a trace. It works on
# a throwaway root with its own package database, so the machine's own
# installation is never touched, but it needs root all the same: dpkg sets
# the files' owners.
# Usage: dpkg.sh <folder with the package> <version>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
out=$1 version=$2
[ "$(id -u)" = 0 ] || skip "installing a package needs root (run as root, as CI does, to include it)"
need dpkg dpkg-deb dpkg-query man col

deb=$out/rollwise_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { fail "no package at $deb (the install.deb test makes it)"; finish; }

root=$scratch/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$root/var/log"
# The database knows the package's dependencies as this machine has them,
# so that dpkg checks them for real (no --force-depends). Their files are
# not there, and need not be: dpkg only reads what they declare.
for alternatives in $(dpkg-deb -f "$deb" Depends | sed -e 's/([^)]*)//g' -e 's/ //g' | tr ',' ' '); do
  for name in ${alternatives//|/ }; do
    if stanza=$(dpkg-query -s "$name" 2>/dev/null); then
      printf '%s\n\n' "$stanza" >>"$admin/status"
      touch "$admin/info/$(dpkg-query -W -f='${binary:Package}' "$name").list"
    fi
  done
done
touch "$admin/status"

# --log keeps this machine's dpkg.log out of it; --path-include undoes any
# path-exclude (such as a container's "no manual pages") of this machine.
run_dpkg() {
  dpkg --root="$root" --log="$root/var/log/dpkg.log" --path-include='/usr/*' "$@"
}
status() { dpkg-query --admindir="$admin" -W -f='${db:Status-Abbrev}' rollwise 2>/dev/null; }

if ! log=$(run_dpkg -i "$deb" 2>&1); then
  fail "dpkg -i failed: $log"
  finish
fi
[[ $(status) == ii* ]] || fail "after dpkg -i the package is '$(status)', not installed"

program=$root/usr/bin/rollwise
help=$("$program" --help 2>&1) || fail "the installed rollwise --help fails: $help"
[[ $help == *--ignore-upgrage* ]] || fail "the installed rollwise --help lists no --ignore-upgrage: $help"
for file in usr/share/bash-completion/completions/rollwise \
            usr/share/zsh/vendor-completions/_rollwise \
            usr/share/fish/vendor_completions.d/rollwise.fish \
            usr/share/man/man1/rollwise.1.gz \
            usr/share/doc/rollwise/copyright \
            usr/share/doc/rollwise/changelog.gz; do
  [ -s "$root/$file" ] || fail "/$file is not installed"
done
page=$(LC_ALL=C MANWIDTH=80 man -P cat -l "$root/usr/share/man/man1/rollwise.1.gz" 2>&1 | col -b)
[[ $page == *NAME*rollwise* ]] || fail "the installed manual page does not render: $page"

if ! log=$(run_dpkg --purge rollwise 2>&1); then
  fail "dpkg --purge failed: $log"
  finish
fi
[ -z "$(status)" ] || [[ $(status) == un* || $(status) == pn* ]] ||
  fail "after dpkg --purge the package is '$(status)'"
# Nothing may be left but the package database and dpkg's log.
left=$(cd "$root" && find . -mindepth 1 ! -path ./var ! -path './var/lib*' ! -path './var/log*' -printf '%P\n')
[ -z "$left" ] || fail "left behind after dpkg --purge:
$left"

finish
