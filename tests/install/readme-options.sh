#!/bin/bash
# SPDX-License-Identifier: MIT
# The README's option table holds exactly the options of the program's own
# help, each with its letter and, where it takes one, its value, so that
# neither can move on without the other.
# Usage: readme-options.sh <README> <rollwise binary>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
readme=$1 program=$2

# "-v --version value" lines, sorted: from the help's Flags section, and
# from the table rows "| `-v`, `--version <commit>` | ... |".
help=$("$program" --help) || { fail "'rollwise --help' fails"; finish; }
from_help=$(awk '/^Flags:$/ { on = 1; next } /^$/ { on = 0 } on' <<<"$help" |
            sed -E 's/^ +(-([[:alnum:]]), )?(--[[:alnum:]-]+)( string)?.*/\2 \3\4/' |
            sed -E 's/^([[:alnum:]]) /-\1 /; s/ string$/ value/; s/^ +//; s/ +$//' | LC_ALL=C sort)
rows=$(grep -E '^\| `-' "$readme")
from_readme=$(sed -E 's/^\| (`-([[:alnum:]])`, )?`(--[[:alnum:]-]+)( <[^>]+>)?` \|.*/\2 \3\4/' <<<"$rows" |
              sed -E 's/^([[:alnum:]]) /-\1 /; s/ <[^>]+>$/ value/; s/^ +//; s/ +$//' | LC_ALL=C sort)
[ -n "$from_help" ] || fail "the help lists no option"
unread=$(grep -v '^\(-[[:alnum:]] \)\?--[[:alnum:]-]*\( value\)\?$' <<<"$from_readme")
[ -z "$unread" ] || fail "cannot read these rows of the README's option table: $unread"
[ "$from_help" = "$from_readme" ] || fail "the README's option table and 'rollwise --help' differ (<: help, >: README):
$(diff <(echo "$from_help") <(echo "$from_readme"))"

finish
