#!/bin/bash
# SPDX-License-Identifier: MIT
# `cmake --install` puts exactly the program, its manual page (gzipped)
# and the three completion scripts where the system looks for them, and
# none of the packages' own files, under a prefix and under DESTDIR staging
# alike, with the modes they need, and the scripts are the ones the
# installed program itself prints. zsh's goes to Debian's folder under
# /usr and to site-functions under any other prefix (packaging/rollwise-rpm.recipe
# names its own, which tests/install/rpm-recipe.sh tries).
# Usage: layout.sh <build dir>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
build=$1

# how | DESTDIR | prefix | where the prefix ends up | zsh's folder there
cases="prefix||$scratch/prefix|$scratch/prefix|share/zsh/site-functions
prefix with a slash||$scratch/slash/|$scratch/slash|share/zsh/site-functions
staged|$scratch/stage|/usr|$scratch/stage/usr|share/zsh/vendor-completions
staged under /usr/local|$scratch/local|/usr/local|$scratch/local/usr/local|share/zsh/site-functions
staged under /usr/|$scratch/usr-slash|/usr/|$scratch/usr-slash/usr|share/zsh/vendor-completions"

while IFS='|' read -r how destdir prefix root zsh_folder; do
  declare -A completion=(
    [bash]=share/bash-completion/completions/rollwise
    [zsh]=$zsh_folder/_rollwise
    [fish]=share/fish/vendor_completions.d/rollwise.fish
  )
  expected=$(printf '%s\n' bin/rollwise share/man/man1/rollwise.1.gz "${completion[@]}" | LC_ALL=C sort)
  if ! log=$(DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" 2>&1); then
    fail "$how: cmake --install failed: $log"
    continue
  fi
  found=$(cd "$root" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
  [ "$found" = "$expected" ] ||
    fail "$how: installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$found"))"
  if [ -n "$destdir" ]; then
    leaked=$(cd "$destdir" && find . -mindepth 1 -maxdepth 1 ! -name usr -printf '%P ')
    [ -z "$leaked" ] || fail "$how: installed outside the prefix: $leaked"
  fi

  program=$root/bin/rollwise
  [ "$(stat -c %a "$program" 2>/dev/null)" = 755 ] || fail "$how: bin/rollwise is not mode 755"
  "$program" --help >/dev/null 2>&1 || fail "$how: the installed rollwise --help does not succeed"
  for file in share/man/man1/rollwise.1.gz "${completion[@]}"; do
    [ -s "$root/$file" ] || fail "$how: $file is empty"
    [ "$(stat -c %a "$root/$file" 2>/dev/null)" = 644 ] || fail "$how: $file is not mode 644"
  done
  gzip -t "$root/share/man/man1/rollwise.1.gz" 2>/dev/null ||
    fail "$how: share/man/man1/rollwise.1.gz is not gzip"
  for shell in "${!completion[@]}"; do
    cmp -s "$root/${completion[$shell]}" <("$program" completion "$shell") ||
      fail "$how: ${completion[$shell]} is not what 'rollwise completion $shell' prints"
  done
done <<<"$cases"

finish
