#!/bin/bash
# SPDX-License-Identifier: MIT
# The manual page lints clean, renders with man and groff without a
# warning, names the release it documents, and documents every command and
# option that the program's own help lists, so that neither can move on
# without the other.
# Usage: manpage.sh <built manual page> <rollwise binary> <version>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
page=$1 program=$2 version=$3
need mandoc groff man col

# Warnings and errors, then style hints. The hints about cross-references
# (whether flatpak's own pages are installed, and indexed) describe this
# machine rather than the page, so they are left out.
lint=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc -T lint: $lint"
[ -z "$lint" ] || fail "mandoc -T lint warns:
$lint"
style=$(mandoc -T lint -W style "$page" 2>&1 | grep -v -e 'referenced manual not found' -e 'mandoc\.db')
[ -z "$style" ] || fail "mandoc -T lint has style remarks:
$style"

warnings=$(groff -mandoc -ww -z -Tutf8 "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns:
$warnings"

text=$(LC_ALL=C MANWIDTH=80 man -P cat -l "$page" 2>"$scratch/man.err" | col -b)
[ -s "$scratch/man.err" ] && fail "man -l reports: $(cat "$scratch/man.err")"
[ -n "$text" ] || { fail "man -l renders nothing"; finish; }
grep -q "rollwise $version" <<<"$(tail -n 1 <<<"$text")" ||
  fail "the page's footer does not name rollwise $version: $(tail -n 1 <<<"$text")"

# True when the word stands in the text on its own: not as part of a longer
# option or name. Each word is looked for once, however many commands
# share it (every one has --help).
declare -A looked_for=()
mentions() {
  local pattern
  [ -z "${looked_for[$1]-}" ] || return 0
  looked_for[$1]=1
  pattern=$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$1")
  grep -Eq -- "(^|[^[:alnum:]_-])$pattern([^[:alnum:]_-]|$)" <<<"$text"
}

# Walks the command tree through `--help`: every visible command, every
# option of each, and the argument of each option that takes one.
walk() {
  local help section line name
  help=$("$program" "$@" --help) || { fail "'rollwise $* --help' fails"; return; }
  section=
  while IFS= read -r line; do
    case $line in
      "Available Commands:") section=commands; continue ;;
      "Flags:") section=flags; continue ;;
      "") section=; continue ;;
    esac
    if [ "$section" = commands ]; then
      name=$(awk '{ print $1 }' <<<"$line")
      mentions "$name" || fail "command '$*${*:+ }$name' is not in the manual page"
      walk "$@" "$name"
    elif [ "$section" = flags ]; then
      [[ $line =~ ^\ +(-([[:alnum:]]),\ )?--([[:alnum:]-]+)(\ string)? ]] ||
        { fail "cannot read the option line '$line' of 'rollwise $* --help'"; continue; }
      local short=${BASH_REMATCH[2]} long=${BASH_REMATCH[3]} takes=${BASH_REMATCH[4]}
      mentions "--$long" || fail "option --$long (rollwise $*${*:+ }--help) is not in the manual page"
      [ -z "$short" ] || mentions "-$short" ||
        fail "option -$short (rollwise $*${*:+ }--help) is not in the manual page"
      if [ -n "$takes" ]; then
        grep -Eq -- "--$long [a-z]" <<<"$text" ||
          fail "option --$long takes a value, but the manual page shows none"
      fi
    fi
  done <<<"$help"
}
walk

finish
