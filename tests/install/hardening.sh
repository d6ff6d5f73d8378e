#!/bin/bash
# SPDX-License-Identifier: MIT
# The built program carries the distribution's hardening: what the loader
# enforces (PIE, full RELRO), what the compiler put in (stack protector,
# fortified calls, control-flow protection) and, where the build kept its
# debugging information, the options every one of our sources was compiled
# with, which is the only trace stack-clash protection leaves in a program
# without large stack frames.
# Usage: hardening.sh <rollwise binary> <build type> <source dir> <processor>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
binary=$1 config=$2 sources=$3 processor=$4
need readelf objdump

check_hardened_elf "$binary" "build tree"

case $config in
  Release | RelWithDebInfo | MinSizeRel) check_fortified_elf "$binary" "build tree" ;;
  *) echo "note: $config is not optimised, so it is not fortified; that check is left out" ;;
esac

x86=false
[[ $processor =~ ^(x86_64|AMD64|amd64)$ ]] && x86=true

# Indirect-branch tracking marks every function that can be reached by an
# indirect call, main among them, with an endbr64 landing pad.
if $x86; then
  first=$(objdump -d --disassemble=main "$binary" | sed -n '/<main>:/{n;p;q}')
  [[ $first == *endbr64* ]] ||
    fail "main does not begin with endbr64: built without -fcf-protection (it begins: ${first:-nothing})"
fi

# The compiler records its options in each compilation unit's producer.
required=(-fstack-protector-strong -fstack-clash-protection)
$x86 && required+=(-fcf-protection)
units=$(readelf --debug-dump=info --dwarf-depth=1 "$binary" 2>/dev/null |
  awk -F': ' '/DW_AT_producer/ { producer = $NF }
              /DW_AT_name/ { print $NF "\t" producer }')
ours=$(grep -F "$sources/" <<<"$units" | grep -vF "$sources/build" || true)
if [ -z "$ours" ]; then
  echo "note: no debugging information of our sources (a $config build): the compiler options are not checked"
else
  while IFS=$'\t' read -r unit producer; do
    [[ " $producer " == *" -fPIE "* || " $producer " == *" -fPIC "* ]] ||
      fail "${unit#"$sources/"} was compiled without -fPIE or -fPIC"
    for option in "${required[@]}"; do
      [[ " $producer" == *" $option"[\ =]* || " $producer " == *" $option "* ]] ||
        fail "${unit#"$sources/"} was compiled without $option"
    done
  done <<<"$ours"
fi

finish
