#!/bin/bash
# SPDX-License-Identifier: MIT
# The manual page lints clean, renders with man and groff without a
# warning, names the release it documents, documents every command and
# option that the program's own help lists, and shows each command in its
# SYNOPSIS with exactly the options of its help, so that neither can move
# on without the other.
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

# The SYNOPSIS against the help: one line for every command that runs by
# itself (its usage shows "[flags]"), alternatives joined by "|" standing
# for a line each, and on each line exactly the options of that command's
# help but --help, by letter where they have one, with a value word where
# they take one, and the arguments its usage shows.
declare -A helps=()
help_of() {
  local key="rollwise $*"
  [ -n "${helps[$key]+set}" ] || helps[$key]=$("$program" "$@" --help 2>&1)
  printf '%s\n' "${helps[$key]}"
}
# The lines of one section of a command's help ("Available Commands:").
help_section() {
  local title=$1
  shift
  help_of "$@" | awk -v title="$title" '$0 == title { on = 1; next } /^$/ { on = 0 } on'
}
commands_of() { help_section "Available Commands:" "$@" | awk '{ print $1 }'; }
# "-v value", "--no-descriptions": the options but --help, one a line, sorted.
options_of() {
  help_section "Flags:" "$@" |
    sed -E 's/^ +(-([[:alnum:]]), )?--([[:alnum:]-]+)( string)?.*/\2|\3|\4/' |
    awk -F '|' '$2 != "help" { print ($1 != "" ? "-" $1 : "--" $2) ($3 != "" ? " value" : "") }' | LC_ALL=C sort
}
# The words of the command's own usage line after its name, "[flags]" left out.
usage_words() {
  help_section "Usage:" "$@" | sed 's/^ *//' | grep -E "^rollwise${*:+ $*}( |$).*\[flags\]" | head -n 1 |
    sed -E "s/^rollwise${*:+ $*} ?//; s/ ?\[flags\]//"
}
runs_by_itself() { help_section "Usage:" "$@" | grep -E "^ *rollwise${*:+ $*}( .*)? \[flags\]$" >/dev/null; }

synopsis=$(awk '/^SYNOPSIS$/ { on = 1; next } /^[A-Z]/ { on = 0 } on && NF' <<<"$text" |
           sed 's/^ *//' | awk '/^rollwise( |$)/ { if (line != "") print line; line = $0; next } { line = line " " $0 }
                               END { if (line != "") print line }')
[ -n "$synopsis" ] || fail "the manual page has no SYNOPSIS"
declare -A shown_in_synopsis=()
while IFS= read -r entry; do
  read -ra words <<<"${entry#rollwise}"
  path=() i=0
  while ((i < ${#words[@]})) && grep -qxF -- "${words[i]}" <<<"$(commands_of "${path[@]}")"; do
    path+=("${words[i]}")
    i=$((i + 1))
  done
  alternatives=("${path[@]: -1}")
  ((${#path[@]})) || alternatives=()
  while ((i + 1 < ${#words[@]})) && [ "${words[i]}" = "|" ]; do
    alternatives+=("${words[i + 1]}")
    i=$((i + 2))
  done
  options=() arguments=()
  while ((i < ${#words[@]})); do
    word=${words[i]}
    i=$((i + 1))
    if [[ $word == "[-"* ]]; then
      if [[ $word == *"]" ]]; then options+=("${word:1:-1}"); else options+=("${word:1} value"); i=$((i + 1)); fi
    else
      arguments+=("$word")
    fi
  done
  shown=$(printf '%s\n' "${options[@]}" | grep -v '^$' | LC_ALL=C sort)
  parent=("${path[@]:0:${#path[@]}-1}")
  ((${#path[@]})) || parent=()
  for alternative in "${alternatives[@]:-}"; do
    command=("${parent[@]}")
    [ -z "$alternative" ] || command+=("$alternative")
    name="rollwise${command[*]:+ ${command[*]}}"
    grep -qxF -- "$alternative" <<<"$(commands_of "${parent[@]}")" || [ -z "$alternative" ] ||
      { fail "the SYNOPSIS line '$entry' names '$name', which the help does not list"; continue; }
    runs_by_itself "${command[@]}" || fail "the SYNOPSIS shows '$name', whose usage in the help does not run it"
    shown_in_synopsis[$name]=1
    [ "$shown" = "$(options_of "${command[@]}")" ] ||
      fail "the SYNOPSIS line of '$name' shows other options than its help (<: SYNOPSIS, >: help):
$(diff <(echo "$shown") <(options_of "${command[@]}"))"
    for usage in $(usage_words "${command[@]}"); do
      grep -qxF -- "$usage" <<<"$(printf '%s\n' "${arguments[@]}")" ||
        fail "the SYNOPSIS line of '$name' leaves out $usage, which its usage shows"
    done
  done
done <<<"$synopsis"

# Every command that runs by itself has its line.
every_command() {
  local name
  runs_by_itself "$@" && echo "rollwise${*:+ $*}"
  for name in $(commands_of "$@"); do every_command "$@" "$name"; done
}
while IFS= read -r name; do
  [ -n "${shown_in_synopsis[$name]-}" ] || fail "'$name' runs by itself but has no line in the SYNOPSIS"
done < <(every_command)

finish
