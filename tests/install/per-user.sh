#!/bin/bash
# SPDX-License-Identifier: MIT
# The per-user install of the README, as an ordinary user into a throwaway
# home: `cmake --install <tree> --prefix ~/.local --strip` puts exactly the
# program, stripped, its manual page and the three completion scripts
# where each tool looks in a home, and then a Tab completes rollwise's
# commands in bash (with bash-completion), zsh (with the README's fpath
# line) and fish, each a real shell under tmux that was told nothing more.
# Usage: per-user.sh <tree built by source-build.sh>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
tree=$1
need cmake tmux bash zsh fish readelf
need_ordinary_user
bash_completion=/usr/share/bash-completion/bash_completion
[ -f "$bash_completion" ] || { fail "bash-completion is not installed (scripts/deps.sh installs it)"; finish; }
[ -x "$tree/rollwise" ] || skip "no build in $tree (the install.source_build test makes it)"
# A script installed for the whole system would complete just the same.
for system in /usr /usr/local; do
  for file in share/bash-completion/completions/rollwise share/zsh/vendor-completions/_rollwise \
              share/zsh/site-functions/_rollwise share/fish/vendor_completions.d/rollwise.fish; do
    [ ! -e "$system/$file" ] || skip "$system/$file is installed, so the shells cannot show which one they load"
  done
done

home=$(user_folder home)
if ! log=$(as_user env HOME="$home" cmake --install "$tree" --prefix "$home/.local" --strip 2>&1); then
  fail "cmake --install --prefix ~/.local --strip fails: $log"
  finish
fi
expected="bin/rollwise
share/bash-completion/completions/rollwise
share/fish/vendor_completions.d/rollwise.fish
share/man/man1/rollwise.1.gz
share/zsh/site-functions/_rollwise"
found=$(cd "$home/.local" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
[ "$found" = "$expected" ] || fail "the files in ~/.local differ from the expected ones:
$(diff <(echo "$expected") <(echo "$found"))"
check_stripped_elf "$home/.local/bin/rollwise" "the ~/.local program"

# What the user has in a home of their own: the prompt, bash-completion
# loaded as Debian's ~/.bashrc does, and zsh's completion turned on with
# the one line the README asks for.
as_user tee "$home/.bashrc" >/dev/null <<EOF
PS1='READY> '
. $bash_completion
EOF
as_user tee "$home/.zshrc" >/dev/null <<'EOF'
PS1='READY> '
fpath=(~/.local/share/zsh/site-functions $fpath)
autoload -U compinit && compinit
EOF
as_user mkdir -p "$home/.config/fish"
as_user tee "$home/.config/fish/config.fish" >/dev/null <<'EOF'
set -g fish_greeting
function fish_prompt; printf 'READY> '; end
EOF

# Types "rollwise get-v" and Tab into the shell, which must complete the
# command's name: the one candidate, which file names would not give.
completes() {
  local shell=$1 socket screen= tries
  socket=$(user_folder tmux)/$shell
  shift
  on_server() { as_user tmux -S "$socket" -f /dev/null "$@"; }
  screen_shows() {
    for ((tries = 0; tries < 150; tries++)); do
      screen=$(on_server capture-pane -p -t 0 2>/dev/null)
      grep -qF -- "$1" <<<"$screen" && return 0
      sleep 0.1
    done
    return 1
  }
  on_server new-session -d -x 120 -y 20 -c "$home" -- timeout 60 env -i HOME="$home" TERM=screen LANG=C.UTF-8 \
    PATH="$home/.local/bin:/usr/bin:/bin" "$@"
  if ! screen_shows "READY>"; then
    fail "$shell: no prompt; the screen:
$screen"
  else
    on_server send-keys -t 0 -l "rollwise get-v"
    on_server send-keys -t 0 Tab
    screen_shows "READY> rollwise get-versions" ||
      fail "$shell: Tab did not complete 'rollwise get-v' to get-versions; the screen:
$screen"
  fi
  on_server kill-server 2>/dev/null
}
completes bash bash --noprofile -i
completes zsh zsh -i
completes fish fish -i

finish
