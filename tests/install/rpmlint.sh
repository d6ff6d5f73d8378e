#!/bin/bash
# SPDX-License-Identifier: MIT
# rpmlint, with Debian's default settings, finds no error in the RPM
# package or in packaging/rollwise-rpm.recipe, and no warning but those HACKING.md
# names with their reasons. The package cpack makes is unsigned, as any is
# until its publisher signs it, which rpmlint counts as an error; so a copy
# signed with a throwaway key is checked too, which must have no error at all.
# Usage: rpmlint.sh <folder with the package> <version> <processor> <source dir>
set -uo pipefail
. "$(dirname "$0")/lib.sh"
out=$1 version=$2 arch=$3 sources=$4
need rpmlint rpm rpmsign gpg gpgconf

package=$out/rollwise-${version}-1.${arch}.rpm
[ -f "$package" ] || { fail "no package at $package (the install.rpm test makes it)"; finish; }

# The warnings that stay, each explained in HACKING.md.
allowed_warnings="no-url-tag no-manual-page-for-binary manpage-not-compressed invalid-license no-buildroot-tag invalid-url"

export GNUPGHOME=$scratch/gnupg
mkdir -m 700 "$GNUPGHOME"
trap 'gpgconf --kill gpg-agent 2>/dev/null; rm -rf "$scratch"' EXIT
signer="rollwise test <test@example.invalid>"
mkdir "$scratch/signed"
cp "$package" "$scratch/signed/"
signed=$scratch/signed/${package##*/}
if ! log=$(gpg --batch --passphrase '' --quick-gen-key "$signer" rsa2048 sign never 2>&1 &&
           rpmsign --define "_gpg_name $signer" --define "__gpg $(command -v gpg)" --addsign "$signed" </dev/null 2>&1 &&
           gpg --batch --export --armor "$signer" >"$scratch/key.asc" &&
           rpm --import "$scratch/key.asc" 2>&1); then
  fail "cannot sign a copy of the package: $log"
  finish
fi

# rpmlint takes a file for a recipe by the ending RPM's tools give recipes,
# and checks nothing of one named otherwise.
recipe=$scratch/rollwise.spec
cp "$sources/packaging/rollwise-rpm.recipe" "$recipe"

# what | file | the errors it must have
cases="the package as cpack made it|$package|no-signature
the signed package|$signed|
the RPM recipe|$recipe|"

while IFS='|' read -r what file expected_errors; do
  report=$(cd "$scratch" && rpmlint "$file" 2>&1)
  tags=$(grep -E '^[^ ]+: [EW]: ' <<<"$report")
  ! grep -q ' 0 packages and 0 specfiles checked' <<<"$report" || fail "$what: rpmlint checked nothing of $file"
  [ -n "$tags$expected_errors" ] || grep -q '0 errors, 0 warnings' <<<"$report" ||
    fail "$what: rpmlint did not run: $report"
  errors=$(sed -n 's/^[^ ]*: E: \([^ ]*\).*/\1/p' <<<"$tags" | sort -u | paste -sd ' ')
  [ "$errors" = "$expected_errors" ] || fail "$what: rpmlint's errors are '$errors', not '$expected_errors':
$tags"
  while read -r warning; do
    [ -z "$warning" ] || [[ " $allowed_warnings " == *" $warning "* ]] ||
      fail "$what: rpmlint warns $warning, which HACKING.md does not name:
$(grep -F ": W: $warning" <<<"$tags")"
  done < <(sed -n 's/^[^ ]*: W: \([^ ]*\).*/\1/p' <<<"$tags" | sort -u)
done <<<"$cases"

finish
