#!/bin/bash
# SPDX-License-Identifier: MIT
# A stand-in for flatpak that records how it was called and does what the
# files beside its folder say: <sub>.stdout, <sub>.stderr, <sub>.exit,
# <sub>.signal and <sub>.script, where <sub> is the first argument. A
# script, where there is one, answers in place of <sub>.stdout (calling
# `answer` where it wants that file's answer after all). every-call.script
# runs first on every call, whatever its subcommand: a probe of what each
# call was handed reaches every call there is, one added later among them.
dir=$(cd "$(dirname "$0")/.." && pwd)
sub=${1-}

# Where a standard stream leads, and how it was opened when that is not the
# stream's own direction (input read-only, output write-only; a terminal is
# opened for both).
where() {
  local target flags mode natural
  target=$(readlink "/proc/$$/fd/$1" 2>/dev/null) || { echo closed; return; }
  case $target in
    /dev/null) printf null ;;
    pipe:*) printf pipe ;;
    /dev/pts/*|/dev/tty*) echo tty; return ;;
    *) printf '%s' "file:${target##*/}" ;;
  esac
  flags=$(sed -n 's/^flags:[[:space:]]*//p' "/proc/$$/fdinfo/$1")
  mode=$((8#$flags & 3))
  natural=$(( $1 == 0 ? 0 : 1 ))
  case $mode in
    "$natural") echo ;;
    0) echo " (read-only)" ;;
    1) echo " (write-only)" ;;
    *) echo " (read-write)" ;;
  esac
}

# The environment exactly as the kernel handed it over, duplicates and all:
# a shell keeps the last of two equal names, flatpak the first.
environment=()
while IFS= read -r -d '' entry; do environment+=("$entry"); done < "/proc/$$/environ"
lc_all=
for entry in "${environment[@]}"; do
  [[ $entry == LC_ALL=* ]] && lc_all+="${lc_all:+ }${entry#LC_ALL=}"
done
# What flatpak itself takes for LC_ALL: the first.
flatpak_lc_all=
for entry in "${environment[@]}"; do
  [[ $entry == LC_ALL=* ]] && { flatpak_lc_all=${entry#LC_ALL=}; break; }
done

record="call"$'\n'
for arg in "$@"; do record+="arg $arg"$'\n'; done
record+="in $(where 0)"$'\n'"out $(where 1)"$'\n'"err $(where 2)"$'\n'
record+="lc_all ${lc_all:-unset}"$'\n'
for entry in "${environment[@]}"; do record+="env $entry"$'\n'; done
record+="end"$'\n'
# In one write, so that calls made at once (a query started beside
# another) never interleave their records.
printf '%s' "$record" > "$dir/record.$$"
cat "$dir/record.$$" >> "$dir/calls"
rm -f "$dir/record.$$"

# What <sub>.stdout says, if anything. Like flatpak under a German locale:
# the history's labels are translated unless the C locale is asked for.
answer() {
  [ -f "$dir/$sub.stdout" ] || return 0
  if [ "$sub" = remote-info ] && [ "$flatpak_lc_all" != C ]; then
    sed -e 's/Date:/Datum:/' -e 's/History:/Verlauf:/' "$dir/$sub.stdout"
  else
    cat "$dir/$sub.stdout"
  fi
}

if [ -f "$dir/every-call.script" ]; then
  # shellcheck source=/dev/null
  . "$dir/every-call.script"
fi
[ -f "$dir/$sub.stderr" ] && cat "$dir/$sub.stderr" >&2
# The script decides: an answer file that some earlier step wrote must not
# come out ahead of what the script says for these arguments.
if [ -f "$dir/$sub.script" ]; then
  # shellcheck source=/dev/null
  . "$dir/$sub.script"
else
  answer
fi
if [ -f "$dir/$sub.signal" ]; then
  ulimit -c unlimited
  cd "$dir" && kill -s "$(cat "$dir/$sub.signal")" $$
fi
exit "$(cat "$dir/$sub.exit" 2>/dev/null || echo 0)"
