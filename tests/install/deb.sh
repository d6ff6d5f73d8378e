#!/bin/bash
# SPDX-License-Identifier: MIT
# `cpack -G DEB` makes rollwise_<version>_<arch>.deb with sound control
# fields, exactly the package's files under /usr, a copyright file that
# carries the MIT licence of LICENSE, and a stripped program that is still
# hardened and still runs. Leaves the package in <out dir> for the lintian,
# dpkg and version tests.
# Usage: deb.sh <build dir> <out dir> <version> <LICENSE>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
build=$1 out=$2 version=$3 license=$4
need cpack dpkg-deb dpkg readelf

rm -rf "$out"
if ! log=$(cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" 2>&1); then
  fail "cpack failed: $log"
  finish
fi
arch=$(dpkg --print-architecture)
deb=$out/rollwise_${version}_${arch}.deb
made=$(cd "$out" && ls -- *.deb 2>/dev/null | tr '\n' ' ')
[ "$made" = "${deb##*/} " ] || { fail "cpack made '${made}', not ${deb##*/}"; finish; }

field() { dpkg-deb -f "$deb" "$1"; }
# field | what it must match (an extended regular expression)
while IFS='|' read -r name pattern; do
  value=$(field "$name")
  [[ $value =~ $pattern ]] || fail "control field $name is '$value', which does not match /$pattern/"
done <<EOT
Package|^rollwise$
Version|^${version//./\\.}$
Architecture|^$arch$
Section|^utils$
Priority|^optional$
Maintainer|^[^<>]+ <[^<> @]+@[^<> ]+>$
Depends|(^|, )flatpak(,|$)
Depends|(^|, )libc6 \(>= [0-9.]+\)
Depends|(^|, )libstdc\+\+6 \(>= [0-9.]+\)
EOT
[ -z "$(field Homepage)" ] || fail "the package names a homepage: $(field Homepage)"
description=$(field Description)
summary=$(head -n 1 <<<"$description")
[ -n "$summary" ] && [ "${#summary}" -le 80 ] || fail "bad one-line description: '$summary'"
[ "$(wc -l <<<"$description")" -ge 2 ] || fail "no long description"
long=$(tail -n +2 <<<"$description" | awk 'length > 80')
[ -z "$long" ] || fail "long description lines wider than 80 columns: $long"

# The files, their owners and their modes.
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | LC_ALL=C sort -k3)
expected="-rwxr-xr-x root/root ./usr/bin/rollwise
-rw-r--r-- root/root ./usr/share/bash-completion/completions/rollwise
-rw-r--r-- root/root ./usr/share/doc/rollwise/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/rollwise/copyright
-rw-r--r-- root/root ./usr/share/fish/vendor_completions.d/rollwise.fish
-rw-r--r-- root/root ./usr/share/man/man1/rollwise.1.gz
-rw-r--r-- root/root ./usr/share/zsh/vendor-completions/_rollwise"
[ "$contents" = "$expected" ] || fail "package contents differ from the expected ones:
$(diff <(echo "$expected") <(echo "$contents"))"
odd_dirs=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")')
[ -z "$odd_dirs" ] || fail "folders not root-owned 755: $odd_dirs"

dpkg-deb -x "$deb" "$scratch/tree"
program=$scratch/tree/usr/bin/rollwise
check_stripped_elf "$program" "packaged program"
check_hardened_elf "$program" "packaged program"
"$program" --help >/dev/null 2>&1 || fail "the packaged rollwise --help does not succeed"

# The copyright file, in the machine-readable form: every file of the
# package under the MIT licence, with LICENSE's copyright line and its
# text, word for word.
copyright=$scratch/tree/usr/share/doc/rollwise/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file does not begin with the machine-readable Format line"
# The fields of the paragraph for all files, and the licence's text under
# its License field, with its " ." lines as the empty lines they stand for.
files=$(awk '/^Files: \*$/ { on = 1 } on && /^$/ { exit } on' "$copyright")
grep -qx 'License: MIT' <<<"$files" || fail "the copyright file does not put Files: * under License: MIT:
$files"
holder=$(sed -n 's/^Copyright (c) //p' "$license")
grep -qxF "Copyright: $holder" <<<"$files" || fail "the copyright file does not name '$holder':
$files"
text=$(sed -n '/^License: MIT$/,$ { /^ /p }' <<<"$files" | sed -e 's/^ //' -e 's/^\.$//')
[ "$text" = "$(sed -e '1,/^Copyright (c) /d' "$license" | sed -e '/./,$!d')" ] ||
  fail "the licence text in the copyright file is not LICENSE's:
$(diff <(sed -e '1,/^Copyright (c) /d' "$license" | sed -e '/./,$!d') <(echo "$text"))"

finish
