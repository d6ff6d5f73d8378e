#!/bin/bash
# SPDX-License-Identifier: MIT
# Writes a package's changelog from CHANGELOG.md: one entry for each
# release, newest first, its items under the headings they have there,
# signed by the package's maintainer on the release's date. What is not
# released yet is left out, as it belongs to no version.
#   debian  the Debian changelog (installed gzipped as changelog.gz)
#   rpm     the RPM package's %changelog, whose entries name the package release
# Usage: changelog.sh debian|rpm <CHANGELOG.md> <maintainer> <package release> <output>
set -euo pipefail
format=$1 changelog=$2 maintainer=$3 release=$4 output=$5

case $format in
  debian) item_lead="    - " item_rest="      " ;;
  rpm) item_lead="  - " item_rest="    " ;;
  *) echo "unknown changelog format '$format'" >&2; exit 1 ;;
esac

LC_ALL=C awk -v format="$format" -v maintainer="$maintainer" -v release="$release" \
             -v item_lead="$item_lead" -v item_rest="$item_rest" '
  # The date of the release as the format writes it, by date(1). Debian
  # wants each entry later than the one below it, so a release on the day
  # of an older one is stamped a minute later for each such older release.
  function stamp(day, later,   command, text) {
    command = "date -u -d \"" day " 00:" sprintf("%02d", later) "\"" (format == "debian" ? " -R" : " \"+%a %b %d %Y\"")
    if ((command | getline text) <= 0) { print "cannot read the date " day > "/dev/stderr"; exit 1 }
    close(command)
    return text
  }
  # Prints the words of an item wrapped to 80 columns.
  function flush_item(   words, count, i, line) {
    if (item == "") return
    # rpm would read a per cent sign as the start of a macro.
    if (format == "rpm") gsub(/%/, "%%", item)
    count = split(item, words, " ")
    line = item_lead words[1]
    for (i = 2; i <= count; i++) {
      if (length(line) + 1 + length(words[i]) > 80) {
        print line
        line = item_rest words[i]
      } else {
        line = line " " words[i]
      }
    }
    print line
    item = ""
  }
  function end_release() {
    flush_item()
    if (!released) return
    if (format == "debian") printf "\n -- %s  %s\n", maintainer, stamp(date, later)
    released = 0
  }
  # The first reading counts the releases of each day.
  FNR == NR { if ($0 ~ /^## \[[^]]+\] - /) releases_on[$4]++; next }
  /^## \[/ {
    end_release()
    if ($0 ~ /^## \[Unreleased\]/) next
    if ($0 !~ /^## \[[^]]+\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/) {
      print "not a release heading: " $0 > "/dev/stderr"; exit 1
    }
    version = $2; gsub(/[][]/, "", version)
    date = $4
    later = --releases_on[date]
    if (entries++) print ""
    if (format == "debian") printf "rollwise (%s) unstable; urgency=medium\n\n", version
    else printf "* %s %s - %s-%s\n", stamp(date, later), maintainer, version, release
    released = 1
    next
  }
  !released { next }
  /^### / { flush_item(); sub(/^### /, ""); print (format == "debian" ? "  * " : "- ") $0 ":"; next }
  /^- / { flush_item(); item = substr($0, 3); next }
  /^  +[^ ]/ && item != "" { line = $0; sub(/^ +/, "", line); item = item " " line; next }
  /^$/ { flush_item(); next }
  END {
    end_release()
    if (!entries) { print "no release in the changelog" > "/dev/stderr"; exit 1 }
  }
' "$changelog" "$changelog" >"$output.new"
mv "$output.new" "$output"
