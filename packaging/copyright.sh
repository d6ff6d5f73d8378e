#!/bin/bash
# SPDX-License-Identifier: MIT
# Writes the Debian package's copyright file, in the machine-readable form,
# from LICENSE: its copyright line, and the licence's text under it.
# Usage: copyright.sh <LICENSE> <output>
set -euo pipefail
license=$1 output=$2

holder=$(sed -n 's/^Copyright (c) //p' "$license")
[ -n "$holder" ] || { echo "no 'Copyright (c)' line in $license" >&2; exit 1; }
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: rollwise"
  echo
  echo "Files: *"
  echo "Copyright: $holder"
  echo "License: MIT"
  # The text after the copyright line; an empty line stands as " .".
  sed -e '1,/^Copyright (c) /d' "$license" | sed -e '/./,$!d' -e 's/^$/./' -e 's/^/ /'
} >"$output.new"
mv "$output.new" "$output"
