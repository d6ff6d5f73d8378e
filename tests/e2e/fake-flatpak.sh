#!/bin/bash
# A stand-in for flatpak that records how it was called and does what the
# files beside its folder say: <sub>.stdout, <sub>.stderr, <sub>.exit,
# <sub>.signal and <sub>.script, where <sub> is the first argument.
dir=$(cd "$(dirname "$0")/.." && pwd)
sub=${1-}

where() {
  local target
  target=$(readlink "/proc/$$/fd/$1" 2>/dev/null) || { echo closed; return; }
  case $target in
    /dev/null) echo null ;;
    pipe:*) echo pipe ;;
    /dev/pts/*|/dev/tty*) echo tty ;;
    *) echo "file:${target##*/}" ;;
  esac
}

record="call"$'\n'
for arg in "$@"; do record+="arg $arg"$'\n'; done
record+="in $(where 0)"$'\n'"out $(where 1)"$'\n'"err $(where 2)"$'\n'
record+="lc_all ${LC_ALL-unset}"$'\n'"end"$'\n'
printf '%s' "$record" >> "$dir/calls"

[ -f "$dir/$sub.stderr" ] && cat "$dir/$sub.stderr" >&2
if [ -f "$dir/$sub.stdout" ]; then
  # Like flatpak under a German locale: the history's labels are translated
  # unless the C locale is asked for.
  if [ "$sub" = remote-info ] && [ "${LC_ALL-}" != C ]; then
    sed -e 's/Date:/Datum:/' -e 's/History:/Verlauf:/' "$dir/$sub.stdout"
  else
    cat "$dir/$sub.stdout"
  fi
fi
[ -f "$dir/$sub.script" ] && . "$dir/$sub.script"
if [ -f "$dir/$sub.signal" ]; then
  ulimit -c unlimited
  cd "$dir" && kill -s "$(cat "$dir/$sub.signal")" $$
fi
exit "$(cat "$dir/$sub.exit" 2>/dev/null || echo 0)"
