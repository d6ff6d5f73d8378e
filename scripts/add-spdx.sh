#!/bin/bash
# SPDX-License-Identifier: MIT
# Puts the licence line "SPDX-License-Identifier: MIT" at the top of each
# source file, in the file's own comment syntax: the first line, or the
# second under a "#!" line (or the "#compdef" line a zsh completion script
# must open with), so that it stands above the file's purpose comment. A
# file that has it there is left alone, and one that has it elsewhere gets
# it moved, so running this twice changes nothing.
#
#   add-spdx.sh [FILE...]           every file git tracks, or the files named
#   add-spdx.sh --check [FILE...]   change nothing; name each file without it and fail
#
# Documents, configuration and data carry no licence line. A file of a kind
# not listed below stops the run, to be added to one list or the other.
set -euo pipefail

check=false
if [ "${1-}" = --check ]; then
  check=true
  shift
fi

identifier="SPDX-License-Identifier: MIT"

# The comment that opens a line in the file, or nothing for a file that
# carries no licence line. A template (NAME.in) takes NAME's syntax.
comment_of() {
  local file=$1 name=${1##*/}
  name=${name%.in}
  case $name in
    *.cpp | *.h) echo "//" ;;
    CMakeLists.txt | *.cmake | *.sh | *.bash | *.zsh | *.fish | *.ps1 | *.recipe) echo "#" ;;
    *.[1-9]) echo '.\"' ;;
    *.md | *.json | LICENSE | .gitignore | .clang-tidy | .cppcheck-suppressions) ;;
    *)
      case $file in
        fuzz/corpus/*) ;;
        *)
          if [ "$(head -c 2 "$file")" = "#!" ]; then
            echo "#"
          else
            echo "add-spdx.sh: no comment syntax known for $file; add its kind to $0" >&2
            return 1
          fi
          ;;
      esac
      ;;
  esac
}

# The file's text with the licence line in its place, and only there.
with_licence() {
  local file=$1
  # Through the environment, where awk reads a backslash as itself.
  LICENCE_LINE=$2 awk '
    BEGIN { line = ENVIRON["LICENCE_LINE"] }
    NR == 1 && /^#(!|compdef )/ { print; print line; next }
    NR == 1 { print line }
    $0 != line { print }
  ' "$file"
}

# The whole run is one function, read in full before it starts, and ends
# on the line that calls it: bash reads a script as it goes, and this one
# may be among the files it rewrites.
main() {
  if (($#)); then
    files=("$@")
  else
    cd "$(dirname "$0")/.."
    mapfile -t files < <(git ls-files)
  fi

  # Every kind is known before any file is changed.
  declare -A comments=()
  for file in "${files[@]}"; do
    comments[$file]=$(comment_of "$file")
  done

  wanted=$(mktemp)
  trap 'rm -f "$wanted"' EXIT
  missing=0
  for file in "${files[@]}"; do
    comment=${comments[$file]}
    [ -n "$comment" ] || continue
    with_licence "$file" "$comment $identifier" >"$wanted"
    cmp -s "$wanted" "$file" && continue
    if $check; then
      echo "no licence line at the top of $file" >&2
      missing=$((missing + 1))
    else
      # Written in place, so that the file keeps its mode.
      cat "$wanted" >"$file"
      echo "licence line added to $file"
    fi
  done
  ((missing == 0))
}
main "$@"; exit
