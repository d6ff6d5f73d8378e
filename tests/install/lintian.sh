#!/bin/bash
# SPDX-License-Identifier: MIT
# lintian has nothing to say about the Debian package: no error, no
# warning, no pedantic or experimental remark, not even an informational
# one. A tag the package overrides must say why, in a comment line just
# above it in the package's overrides file.
# Usage: lintian.sh <folder with the package> <version>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
out=$1 version=$2
need lintian dpkg dpkg-deb

deb=$out/rollwise_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { fail "no package at $deb (the install.deb test makes it)"; finish; }

# lintian warns once that it runs as root, which says nothing of the package.
report=$(lintian --pedantic --display-info --display-experimental --show-overrides \
                 --fail-on error,warning,info,pedantic,experimental "$deb" 2>&1)
status=$?
report=$(grep -v '^running with root privileges is not recommended!$' <<<"$report")
tags=$(grep -E '^[EWIPX]: ' <<<"$report")
[ -z "$tags" ] || fail "lintian reports:
$tags"
[ "$status" = 0 ] || [ -n "$tags" ] || fail "lintian failed ($status): $report"
grep -E '^O: ' <<<"$report" | sed 's/^/note: overridden: /'

dpkg-deb -x "$deb" "$scratch/tree"
overrides=$scratch/tree/usr/share/lintian/overrides/rollwise
if [ -f "$overrides" ]; then
  unexplained=$(awk '/^[[:space:]]*$/ { reason = 0; next }
                     /^#/ { reason = 1; next }
                     !reason { print }
                     { reason = 0 }' "$overrides")
  [ -z "$unexplained" ] || fail "overrides without a reason on the line above:
$unexplained"
fi

finish
