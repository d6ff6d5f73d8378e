#!/bin/bash
# SPDX-License-Identifier: MIT
# The test command (scripts/test.sh) ends with its summary: after whatever
# its steps print, one block names every step, passed, failed or not run,
# with its time, and a last line gives the verdict, which its status
# agrees with. Run with stand-ins for the tools it drives, which print
# noise on both streams and fail on request, so that it takes a second.
# Usage: test-command.sh <source dir>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
sources=$1

bin=$scratch/bin
mkdir -p "$bin"
cat >"$bin/stand-in" <<'EOF'
#!/bin/bash
name=${0##*/}
echo "$name: output"
echo "$name: a remark" >&2
[ "$name" = "${FAIL_TOOL-}" ] && exit 1
case $name in
  dpkg-query) echo 'install ok installed' ;;
  locale) echo de_DE.utf8 ;;
  clang-tidy-14) echo "71988 warnings generated." >&2 ;;
  shellcheck) cat >/dev/null ;;
  ninja)
    # ninja -C <build> [target...]: the programs the later steps run.
    mkdir -p "$2/fuzz"
    printf '#!/bin/sh\necho "complete -F _rollwise rollwise"\n' >"$2/rollwise"
    printf '#!/bin/sh\necho stat::number_of_executed_units: 10\necho stat::average_exec_per_sec: 5\n' >"$2/fuzz/stand-in"
    chmod +x "$2/rollwise" "$2/fuzz/stand-in"
    for target in history commit_date command_line; do ln -sf stand-in "$2/fuzz/fuzz_$target"; done
    ;;
esac
exit 0
EOF
chmod +x "$bin/stand-in"
for tool in cmake ninja ctest clang-tidy-14 cppcheck shellcheck dpkg-query locale; do
  ln -s stand-in "$bin/$tool"
done
# The installed flatpak, and the fetching of the other one: apt-get
# download leaves the package in the current folder, dpkg-deb -x unpacks a
# flatpak that says its own version.
printf '#!/bin/sh\necho "Flatpak 1.16.6"\n' >"$bin/flatpak"
cat >"$bin/apt-get" <<'EOF'
#!/bin/bash
[ "$1" = download ] && [ "${FAIL_TOOL-}" != apt-get ] || { echo "E: no $*" >&2; exit 100; }
touch "flatpak_${2#flatpak=}_amd64.deb"
EOF
cat >"$bin/dpkg-deb" <<'EOF'
#!/bin/bash
mkdir -p "$3/usr/bin"
printf '#!/bin/sh\necho "Flatpak 1.14.10"\n' >"$3/usr/bin/flatpak"
chmod +x "$3/usr/bin/flatpak"
EOF
chmod +x "$bin/flatpak" "$bin/apt-get" "$bin/dpkg-deb"

# The steps, in order ("+" stands for a space).
steps="deps build tests packaging release+build other+flatpak real-flatpak+1.14.10 sanitize+build sanitize+tests fuzz+build
fuzz+history fuzz+commit_date fuzz+command_line shellcheck clang-tidy cppcheck"

# case | the tool that fails | status | steps reported otherwise than passed | flatpaks | verdict
cases="all pass||0||Flatpak 1.16.6, Flatpak 1.14.10|passed: 16 passed, 0 failed, 0 not run
a check fails|cppcheck|1|cppcheck=failed|Flatpak 1.16.6, Flatpak 1.14.10|FAILED: 15 passed, 1 failed, 0 not run
the other flatpak cannot be fetched|apt-get|1|other+flatpak=failed real-flatpak+1.14.10=not+run|Flatpak 1.16.6|FAILED: 14 passed, 1 failed, 1 not run
the builds fail|ninja|1|build=failed tests=not+run packaging=not+run release+build=failed real-flatpak+1.14.10=not+run sanitize+build=failed sanitize+tests=not+run fuzz+build=failed fuzz+history=not+run fuzz+commit_date=not+run fuzz+command_line=not+run shellcheck=not+run clang-tidy=not+run|no flatpak|FAILED: 3 passed, 4 failed, 9 not run"

while IFS='|' read -r name tool status others flatpaks verdict; do
  rm -rf "$scratch/build"
  output=$(cd "$scratch" && FAIL_TOOL=$tool PATH="$bin:$PATH" BUILD_DIR="$scratch/build/ci" \
           SANITIZE_BUILD_DIR="$scratch/build/sanitize" FUZZ_BUILD_DIR="$scratch/build/fuzz" \
           RELEASE_BUILD_DIR="$scratch/build/release" OTHER_FLATPAK_DIR="$scratch/build/flatpak" \
           ROLLWISE_FUZZ_SECONDS=1 bash "$sources/scripts/test.sh" 2>&1)
  got=$?
  [ "$got" = "$status" ] || fail "$name: status $got, not $status"

  expected=
  for step in $steps; do
    result=passed
    for other in $others; do
      [ "${other%%=*}" = "$step" ] && result=${other#*=}
    done
    expected+="${step//+/ } ${result//+/ }"$'\n'
  done
  # The block after the last "=== summary": each step's line, with its
  # time where it ran, the flatpaks the real-flatpak tests ran against,
  # then the verdict and nothing more.
  block=$(awk '/^=== summary$/ { block = ""; on = 1; next } on { block = block $0 "\n" } END { printf "%s", block }' <<<"$output")
  [ -n "$block" ] || { fail "$name: no summary; the output ends:
$(tail -n 20 <<<"$output")"; continue; }
  listed=$(head -n -2 <<<"$block" |
           sed -E 's/^(.*[^ ]) +(passed|failed) +[0-9]+ s$/\1 \2/; s/^(.*[^ ]) +(not run)$/\1 \2/')
  [ "$listed"$'\n' = "$expected" ] || fail "$name: the summary's steps differ from the expected ones:
$(diff <(printf '%s' "$expected") <(echo "$listed"))"
  ran=$(tail -n 2 <<<"$block" | head -n 1)
  [ "$ran" = "real-flatpak tests ran against: $flatpaks" ] ||
    fail "$name: the summary says '$ran', not that the tests ran against $flatpaks"
  last=$(tail -n 1 <<<"$block")
  [[ $last == "$verdict, in "*" s" ]] || fail "$name: the last line is '$last', not '$verdict, in N s'"
  if grep -q 'warnings generated' <<<"$output"; then
    fail "$name: clang-tidy's count of hidden warnings is shown"
  fi
  grep -q '^cppcheck: output$' <<<"$output" || fail "$name: the steps' own output is not shown"
done <<<"$cases"

finish
