#!/bin/bash
# SPDX-License-Identifier: MIT
# Compares, byte for byte, what two rollwise binaries list for the same
# histories: one made like flatpak's, one whose commits share instants (so
# that their order comes from the map's hashing), one with every commit
# twice, and one with bad dates and stray labels. Run it with the binary
# of an earlier revision to show that a change left the listing as it was:
#
#   bench/check-output.sh OLD_ROLLWISE NEW_ROLLWISE MAKE_HISTORY
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 OLD_ROLLWISE NEW_ROLLWISE MAKE_HISTORY" >&2; exit 2; }
old=$1 new=$2 make_history=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/flatpak" <<'FAKE'
#!/bin/sh
exec cat "$ROLLWISE_BENCH_HISTORY"
FAKE
chmod +x "$work/bin/flatpak"

"$make_history" 20000 >"$work/plain"
# Every build of a day at midnight: some 23 commits to each instant.
sed -E 's/(Date: [0-9]{4}-[0-9]{2}-[0-9]{2}) [0-9:]{8}/\1 00:00:00/' "$work/plain" >"$work/same-instants"
# Each commit twice, the second time a day later or with a date that is not one.
{ cat "$work/plain"; sed -E -e 's/(Date: [0-9]{4}-[0-9]{2}-)([0-9])([0-9])/\1\3\2/' \
    -e '0~7s/Date: .*/Date: yesterday/' "$work/plain"; } >"$work/twice"
# Stray labels shift the pairing; carriage returns spoil dates.
sed -E -e '0~11s/Subject: /Subject: Date: 2020-01-01 00:00:00 +0000 /' -e '0~13s/$/\r/' \
    "$work/plain" >"$work/jumbled"

status=0
for history in plain same-instants twice jumbled; do
  for binary in old new; do
    ROLLWISE_BENCH_HISTORY=$work/$history PATH=$work/bin:$PATH \
      "${!binary}" get-versions org.test.Hello >"$work/$history.$binary"
  done
  if cmp -s "$work/$history.old" "$work/$history.new"; then
    printf 'same: %-14s %7d lines\n' "$history" "$(wc -l <"$work/$history.new")"
  else
    printf 'DIFFERENT: %s\n' "$history"
    status=1
  fi
done
exit $status
