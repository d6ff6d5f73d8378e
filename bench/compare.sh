#!/bin/bash
# SPDX-License-Identifier: MIT
# Whole-process comparisons of rollwise, side by side, and the
# micro-benchmarks; writes everything to bench/RESULTS.md.
#
#   bench/compare.sh [--quick] [--same-output-as REV]...
#
#   startup    rollwise --help against /bin/true
#   listing    rollwise get-versions over a fake flatpak (a script that cats
#              a made-up history), beside that fake alone and beside the grep
#              pipeline over it, flatpak remote-info --log ... | grep -E
#              'Commit: |Date: ', for 10k, 100k and 1M commits, output to a
#              file and to a pipe
#   memory     rollwise's peak resident size for 10k to 1M commits, beside
#              twice the history plus 32 MiB and as a share of the history
#              (and each baseline's beside it, with --same-output-as)
#   real tool  rollwise get-versions against a bare flatpak remote-info --log
#              on a throwaway sandbox of 300 builds, a downgrade to the
#              installed commit against the bare flatpak update, and a
#              rollback declined at the update's prompt (as root only; it
#              needs tests/fixture/flathub-sandbox.sh)
#
#   same output  with --same-output-as REV, the listing of this build and of
#              revision REV (built from `git archive`) compared byte for byte
#              by bench/check-output.sh; REV's rollwise then also runs beside
#              this one, as a baseline, in the listing, memory and real-tool
#              rounds, and REV's reader is timed by this tree's reading
#              micro-benchmarks. Give it more than once for more baselines.
#
# Every comparison runs its commands in turns, round after round, and
# reports medians (bench/run_compare.cpp). --quick runs fewer rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

rounds=1
baselines=()
while (($#)); do
  case $1 in
    --quick) rounds=0 ;;
    --same-output-as) baselines+=("${2:?--same-output-as needs a revision}"); shift ;;
    *) echo "usage: $0 [--quick] [--same-output-as REV]..." >&2; exit 2 ;;
  esac
  shift
done

build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLLWISE_WERROR=ON \
  -DROLLWISE_BENCHMARKS=ON -DROLLWISE_TESTS=OFF >/dev/null
ninja -C "$build" rollwise rollwise_micro rollwise_make_history rollwise_bench_run \
  rollwise_static_runtime >/dev/null

rollwise=$root/$build/rollwise
run=$root/$build/bench/rollwise_bench_run
make_history=$root/$build/bench/rollwise_make_history
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tsv=$work/figures.tsv
results=$root/bench/RESULTS.md

runs() { if ((rounds)); then echo "$1"; else echo "$2"; fi; }

# The same figures go to the terminal as they are measured.
out=$work/RESULTS.md
emit() { printf '%s\n' "$@" | tee -a "$out"; }

emit "# rollwise benchmark results" "" \
  "Written by \`bench/compare.sh\` on $(date -u +%Y-%m-%d) at revision $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- . ':!bench/RESULTS.md' || echo ' (with local changes)')." \
  "Machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores," \
  "$(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), Linux $(uname -r)," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) when the run began." \
  "Build: RelWithDebInfo (-O2), as scripts/test.sh builds it, with the project's hardening flags." ""

# Same output -------------------------------------------------------------------
# Each baseline is built from `git archive`, with this tree's reading
# micro-benchmarks (and the crafted ids they read) in place of its own, so
# that its reader is timed by the same rounds.
baseDir() { echo "$work/baseline-$1"; }
for baseline in "${baselines[@]}"; do
  emit "## Same output as $baseline" "" '```'
  dir=$(baseDir "$baseline")
  mkdir "$dir"
  git archive "$baseline" | tar -x -C "$dir"
  cp bench/micro.cpp "$dir/bench/micro.cpp"
  cp tests/support/colliding_ids.* "$dir/tests/support/"
  cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLLWISE_TESTS=OFF \
    -DROLLWISE_BENCHMARKS=ON >/dev/null
  ninja -C "$dir/build" rollwise >/dev/null
  ninja -C "$dir/build" rollwise_micro >/dev/null 2>&1 || echo "(its reader cannot be timed by these micro-benchmarks)" >&2
  # A listing that differs is a finding to read, not a reason to stop: a
  # change to how the history is read differs on purpose.
  bench/check-output.sh "$dir/build/rollwise" "$rollwise" "$make_history" | tee -a "$out" || true
  emit '```' ""
done

# Micro-benchmarks ---------------------------------------------------------
emit "## Micro-benchmarks" "" \
  "Google Benchmark, $(runs 5 2) repetitions, medians; one thread. per_commit is the time per" \
  "commit; BigO is the fitted growth and RMS how far the sizes stray from it." \
  "(Debian builds libbenchmark without optimisation, which the library warns about;" \
  "it affects the timing loop, not the code measured.)" "" '```'
"$root/$build/bench/rollwise_micro" --benchmark_repetitions="$(runs 5 2)" \
  --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E '_median|_BigO|_RMS' | sed -E 's/_median//; s/ +[0-9]+ (bytes|items|per)/ \1/' |
  awk '{ sub(/ +$/, ""); print }' | tee -a "$out"
emit '```' ""
# The reading benchmarks again, for this build and each baseline in turns,
# round after round, so that a machine growing busier weighs on all alike.
if ((${#baselines[@]})); then
  emit "### The reading, beside each baseline" "" \
    "BM_ReadHistory and BM_ReadAndOrder, this tree's rounds over each build's reader;" \
    "medians of $(runs 5 2) runs taken in turns, and each build's ratio to this one." "" \
    "| benchmark | this ms |$(printf ' %s ms | ratio |' "${baselines[@]}")" \
    "|---|---:|$(printf -- '---:|---:|%.0s' "${baselines[@]}")"
  micro() {  # binary: one run's medians, "name ms" a line
    "$1" --benchmark_filter='BM_Read(History|AndOrder/flatpak_order)/' --benchmark_repetitions=3 \
      --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
      awk -F, '$1 ~ /_median"$/ { gsub(/"|_median/, "", $1); print $1, $3 }'
  }
  for ((round = 0; round < $(runs 5 2); round++)); do
    micro "$root/$build/bench/rollwise_micro" | sed 's/^/this /' >>"$work/micro.txt"
    for baseline in "${baselines[@]}"; do
      binary=$(baseDir "$baseline")/build/bench/rollwise_micro
      if [ -x "$binary" ]; then micro "$binary" | sed "s/^/$baseline /" >>"$work/micro.txt"; fi
    done
  done
  awk -v order="this ${baselines[*]}" '
    { times[$2, $1] = times[$2, $1] " " $3; if (!($2 in seen)) { seen[$2]; names[++n] = $2 } }
    function median(list,   v, k, i, j, t) {
      k = split(substr(list, 2), v, " ")
      for (i = 2; i <= k; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return k == 0 ? "" : (k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2)
    }
    END {
      b = split(order, builds, " ")
      for (i = 1; i <= n; i++) {
        mine = median(times[names[i], "this"])
        line = sprintf("| %s | %.2f |", names[i], mine)
        for (j = 2; j <= b; j++) {
          theirs = median(times[names[i], builds[j]])
          line = line (theirs == "" ? " | |" : sprintf(" %.2f | %.2f |", theirs, theirs / mine))
        }
        print line
      }
    }' "$work/micro.txt" | tee -a "$out"
  emit ""
fi

# Startup --------------------------------------------------------------------
emit "## Startup" "" \
  "\`rollwise --help > /dev/null\` against \`/bin/true\`, run directly, $(runs 500 100) rounds." \
  "\"static runtime\" is the same program linked with -static-libstdc++ -static-libgcc." ""
"$run" --runs "$(runs 500 100)" --warmup 20 --tsv "$tsv" \
  "/bin/true=/bin/true" "rollwise --help=$rollwise --help" \
  "static runtime --help=$root/$build/bench/rollwise_static_runtime --help" | tee -a "$out"
emit ""

# Listing with a fake flatpak -------------------------------------------------
emit "## Listing against flatpak alone and against a grep pipeline" "" \
  "A fake \`flatpak\` (\`#!/bin/sh\` + \`exec cat HISTORY\` for \`remote-info\`; nothing, and" \
  "status 0, for the list of installed refs that runs beside it) on PATH; every command" \
  "is run through \`/bin/sh -c\`, so each pays for one shell. grep is GNU grep." ""
for commits in 10000 100000 1000000; do
  dir=$work/h$commits
  mkdir -p "$dir/bin"
  "$make_history" "$commits" >"$dir/history"
  # The history for the history query alone: a list of installed refs that
  # answered with the history too would be timed and measured with it.
  printf '#!/bin/sh\n[ "$1" = remote-info ] || exit 0\nexec cat %q\n' "$dir/history" >"$dir/bin/flatpak"
  chmod +x "$dir/bin/flatpak"
done
for commits in 10000 100000 1000000; do
  dir=$work/h$commits
  size=$(stat -c %s "$dir/history")
  for where in file pipe; do
    emit "### $commits commits ($((size / 1024)) KiB of history), output to a $where" ""
    rounds_here=$(runs $((commits == 10000 ? 60 : commits == 100000 ? 30 : 10)) $((commits == 1000000 ? 3 : 10)))
    commands=(
      "grep pipeline $commits $where=flatpak remote-info --log flathub org.test.Hello | grep -E 'Commit: |Date: '"
      "flatpak alone $commits $where=exec flatpak remote-info --log flathub org.test.Hello"
      "rollwise $commits $where=exec $rollwise get-versions org.test.Hello"
    )
    for baseline in "${baselines[@]}"; do
      commands+=("rollwise $baseline $commits $where=exec $(baseDir "$baseline")/build/rollwise get-versions org.test.Hello")
    done
    PATH=$dir/bin:$PATH "$run" --shell --out "$where" --runs "$rounds_here" --warmup 3 --tsv "$tsv" \
      "${commands[@]}" | tee -a "$out"
    emit ""
  done
done

# Memory ---------------------------------------------------------------------
emit "## Peak memory" "" \
  "Largest resident size of \`rollwise get-versions\` (and of the fake flatpak it waits" \
  "for), output to /dev/null, beside the bound of twice the history plus 32 MiB, and" \
  "as a share of the history's own size; medians of $(runs 5 3) runs." "" \
  "| build | commits | history MiB | max RSS MiB | RSS / history | bound MiB | within |" \
  "|---|---:|---:|---:|---:|---:|---|"
builds=("this=$rollwise")
for baseline in "${baselines[@]}"; do builds+=("$baseline=$(baseDir "$baseline")/build/rollwise"); done
for commits in 10000 100000 1000000; do
  dir=$work/h$commits
  size=$(stat -c %s "$dir/history")
  for build_and_path in "${builds[@]}"; do
    line=$(PATH=$dir/bin:$PATH "$run" --out null --runs "$(runs 5 3)" --warmup 0 \
      "rollwise=${build_and_path#*=} get-versions org.test.Hello" | tail -1)
    rss=$(awk -F'|' '{ gsub(/ /, "", $5); print $5 }' <<<"$line")
    awk -v n="${build_and_path%%=*}" -v c="$commits" -v s="$size" -v r="$rss" 'BEGIN {
      h = s / 1048576; b = 2 * h + 32
      printf "| %s | %d | %.1f | %.1f | %.2f | %.1f | %s |\n", n, c, h, r, r / h, b, (r <= b ? "yes" : "NO")
    }' | tee -a "$out"
    # This build's share of the history, for the targets.
    [ "${build_and_path%%=*}" != this ] ||
      awk -v s="$size" -v r="$rss" 'BEGIN { printf "%.2f\n", r / (s / 1048576) }' >"$work/rss-share-$commits"

  done
done
emit ""

# The real flatpak -------------------------------------------------------------
emit "## Against the real flatpak" ""
if [ "$(id -u)" = 0 ] && command -v flatpak >/dev/null; then
  sandbox=$work/sandbox
  bash tests/fixture/flathub-sandbox.sh "$sandbox" 300 2>/dev/null
  # shellcheck disable=SC1091
  . "$sandbox/env.sh"
  emit "A sandbox of 300 builds of org.test.Hello (tests/fixture/flathub-sandbox.sh);" \
    "both run directly with LC_ALL=C, the locale rollwise gives the query; $(runs 100 20) rounds." ""
  for where in null pipe; do
    emit "### output to $([ $where = null ] && echo /dev/null || echo a pipe)" ""
    commands=(
      "flatpak remote-info $where=$(command -v flatpak) remote-info --log flathub org.test.Hello"
      "rollwise get-versions $where=$rollwise get-versions org.test.Hello"
    )
    for baseline in "${baselines[@]}"; do
      commands+=("rollwise $baseline get-versions $where=$(baseDir "$baseline")/build/rollwise get-versions org.test.Hello")
    done
    LC_ALL=C "$run" --out "$where" --runs "$(runs 100 20)" --warmup 5 --tsv "$tsv" "${commands[@]}" | tee -a "$out"
    emit ""
  done
  # A downgrade to the commit installed: every step of one (the question of
  # where the app is, the update, which has nothing to do, and the check of
  # the commit) without a prompt, beside the bare update.
  newest=$(head -n 1 "$sandbox/commits.txt")
  emit "### a downgrade to the installed commit, output to /dev/null" ""
  commands=(
    "flatpak update=$(command -v flatpak) update --commit=$newest org.test.Hello"
    "rollwise downgrade=$rollwise -v $newest org.test.Hello"
  )
  for baseline in "${baselines[@]}"; do
    commands+=("rollwise $baseline downgrade=$(baseDir "$baseline")/build/rollwise -v $newest org.test.Hello")
  done
  "$run" --out null --runs "$(runs 40 10)" --warmup 3 --tsv "$tsv" "${commands[@]}" | tee -a "$out"
  emit ""
  # A whole rollback without -v up to the update, which answers no by
  # itself off a terminal: the history query and the list of installed
  # refs beside it, the update, and the report. Each command ends with a
  # report, so each is run as "... || true" through one shell.
  emit "### a rollback to the previous build, declined at the update's prompt, output to /dev/null" ""
  commands=("rollwise rollback=$rollwise org.test.Hello || true")
  for baseline in "${baselines[@]}"; do
    commands+=("rollwise $baseline rollback=$(baseDir "$baseline")/build/rollwise org.test.Hello || true")
  done
  LC_ALL=C "$run" --shell --out null --runs "$(runs 40 10)" --warmup 3 --tsv "$tsv" "${commands[@]}" | tee -a "$out"
  emit ""
else
  emit "Skipped: needs root and flatpak (the sandbox installs into its own folder as root)." ""
fi

# Targets ----------------------------------------------------------------------
ratio() { awk -F'\t' -v l="$1" '$1 == l { print $4 }' "$tsv"; }
median() { awk -F'\t' -v l="$1" '$1 == l { print $2 }' "$tsv"; }
check() {  # label, value, limit
  awk -v l="$1" -v v="$2" -v m="$3" 'BEGIN {
    if (v == "") printf "| %s | not measured | %s | |\n", l, m
    else printf "| %s | %.3f | %s | %s |\n", l, v, m, (v <= m ? "yes" : "NO")
  }' | tee -a "$out"
}
emit "## Targets" "" "| target | measured | limit | met |" "|---|---:|---:|---|"
check "startup: rollwise --help / /bin/true" "$(ratio 'rollwise --help')" 2
check "100k commits read, paired and ordered, ms" \
  "$(awk '$1 == "BM_ReadAndOrder/flatpak_order/100000" { print $2 }' "$out")" 30
# commits, as the target names them, and the limit of the listing's ratio
for size in "100000 100k 1.5" "1000000 1M 1.0"; do
  read -r commits named limit <<<"$size"
  for where in file pipe; do
    pipeline=$(median "grep pipeline $commits $where")
    ours=$(median "rollwise $commits $where")
    check "$named listing to a $where / grep pipeline" \
      "$(awk -v a="$ours" -v b="$pipeline" 'BEGIN { if (a != "" && b != "") print a / b }')" "$limit"
  done
done
for commits in 100000 1000000; do
  check "peak RSS / history, $commits commits" "$(cat "$work/rss-share-$commits" 2>/dev/null)" 0.5
done
for where in null pipe; do
  check "real flatpak, output to $where: rollwise / bare query" "$(ratio "rollwise get-versions $where")" 1.05
done
emit ""

# The notes kept by hand at the end of the old results go on as they stand.
if [ -f "$results" ]; then
  sed -n '/^## Notes kept by hand$/,$p' "$results" >>"$out"
fi
mv "$out" "$results"
echo "wrote $results" >&2
