#!/bin/bash
# SPDX-License-Identifier: MIT
# Every source file git tracks opens with the licence line, in its own
# comment syntax: the first line, or the second under "#!", above the
# purpose comment, and only there. scripts/add-spdx.sh, which puts it
# there, knows the kind of every tracked file, puts the line in the right
# place, moves a misplaced one, keeps the file's mode, and changes nothing
# the second time.
# Usage: spdx.sh <source dir>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
sources=$1
need git awk cmp
script=$sources/scripts/add-spdx.sh
identifier="SPDX-License-Identifier: MIT"

# The line that must open FILE (under its "#!" line), or nothing.
expected_line() {
  local name=${1##*/}
  name=${name%.in}
  case $name in
    *.cpp | *.h) echo "// $identifier" ;;
    CMakeLists.txt | *.cmake | *.sh | *.recipe) echo "# $identifier" ;;
    *.[1-9]) echo ".\\\" $identifier" ;;
    *) [ "$(head -c 2 "$1")" = "#!" ] && echo "# $identifier" ;;
  esac
}

# Says what is wrong with the opening of FILE, or nothing.
opening_fault() {
  local file=$1 line position found count
  line=$(expected_line "$file") || return 0
  [ -n "$line" ] || return 0
  position=1
  [ "$(head -c 2 "$file")" = "#!" ] && position=2
  found=$(sed -n "${position}p" "$file")
  count=$(grep -cxF -- "$line" "$file")
  if [ "$found" != "$line" ]; then
    echo "line $position is '$found', not '$line'"
  elif [ "$count" != 1 ]; then
    echo "$count licence lines"
  fi
}

if git -C "$sources" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  checked=0 faults=
  while IFS= read -r file; do
    [[ $file == fuzz/corpus/* ]] && continue
    fault=$(opening_fault "$sources/$file")
    [ -z "$fault" ] || faults+="$file: $fault"$'\n'
    checked=$((checked + 1))
  done < <(git -C "$sources" ls-files)
  echo "note: $checked tracked files looked at"
  if [ -n "$faults" ]; then
    fail "$(wc -l <<<"${faults%$'\n'}") files do not open with the licence line (scripts/add-spdx.sh puts it there):
${faults%$'\n'}"
  else
    # The script must agree, and know the kind of every file.
    report=$(bash "$script" --check 2>&1) || fail "add-spdx.sh --check on the tree: $report"
  fi
else
  echo "note: not a git checkout, so only add-spdx.sh itself is tested"
fi

# The script on files of each kind: missing, present, misplaced.
work=$scratch/files
mkdir -p "$work/sub"
printf '// What this file is for.\nint x;\n' >"$work/a.cpp"
printf '#!/bin/bash\n# What this script is for.\necho hi\n' >"$work/run"
chmod 755 "$work/run"
printf '# What this is for.\n# %s\nset(x 1)\n' "$identifier" >"$work/sub/CMakeLists.txt"
printf '# %s\n# What this is for.\n' "$identifier" >"$work/done.cmake"
printf '.Dd December 22, 2026\n.Dt X 1\n' >"$work/x.1"
printf '#!/bin/sh\n# A template.\necho @NAME@\n' >"$work/hook.sh.in"
printf 'no comments here\n' >"$work/notes.md"
files=("$work/a.cpp" "$work/run" "$work/sub/CMakeLists.txt" "$work/done.cmake" "$work/x.1"
       "$work/hook.sh.in" "$work/notes.md")
cp -a "$work" "$scratch/before"

report=$(bash "$script" --check "${files[@]}" 2>&1) && fail "--check passes on files without the line"
for name in a.cpp run sub/CMakeLists.txt x.1 hook.sh.in; do
  grep -qF "$work/$name" <<<"$report" || fail "--check does not name $name: $report"
done
grep -qF done.cmake <<<"$report" && fail "--check names done.cmake, which has the line: $report"
diff -r "$scratch/before" "$work" >/dev/null || fail "--check changed files"

bash "$script" "${files[@]}" >/dev/null 2>&1 || fail "add-spdx.sh fails on the sample files"
# The file NAME must hold exactly the lines that follow.
expect() {
  local name=$1
  shift
  [ "$(cat "$work/$name")" = "$(printf '%s\n' "$@")" ] || fail "add-spdx.sh made $name:
$(cat "$work/$name")"
}
expect a.cpp "// $identifier" "// What this file is for." "int x;"
expect run "#!/bin/bash" "# $identifier" "# What this script is for." "echo hi"
expect sub/CMakeLists.txt "# $identifier" "# What this is for." "set(x 1)"
expect done.cmake "# $identifier" "# What this is for."
expect x.1 ".\\\" $identifier" ".Dd December 22, 2026" ".Dt X 1"
expect hook.sh.in "#!/bin/sh" "# $identifier" "# A template." "echo @NAME@"
expect notes.md "no comments here"
[ "$(stat -c %a "$work/run")" = 755 ] || fail "add-spdx.sh changed the mode of run"
for file in "${files[@]}"; do
  fault=$(opening_fault "$file")
  [ -z "$fault" ] || fail "sample ${file#"$work/"}: $fault"
done

cp -a "$work" "$scratch/once"
bash "$script" "${files[@]}" >/dev/null 2>&1 || fail "add-spdx.sh fails the second time"
diff -r "$scratch/once" "$work" >/dev/null || fail "add-spdx.sh changed files the second time:
$(diff -r "$scratch/once" "$work")"
bash "$script" --check "${files[@]}" >/dev/null 2>&1 || fail "--check fails after add-spdx.sh"

printf 'key = value\n' >"$work/odd.conf"
cp "$work/a.cpp" "$scratch/a.cpp"
printf '// What this file is for.\n' >"$work/a.cpp"
if bash "$script" "$work/a.cpp" "$work/odd.conf" >/dev/null 2>&1; then
  fail "add-spdx.sh takes a file of a kind it does not know"
fi
[ "$(cat "$work/a.cpp")" = "// What this file is for." ] ||
  fail "add-spdx.sh changed a file before it refused another"

finish
