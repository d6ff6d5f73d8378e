#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs what building and testing rollwise needs, from Debian's packages.
# As root it installs what is missing; otherwise it says what to install.
#
#   deps.sh                        everything the tests need
#   deps.sh --demo                 only what building and the demo need
#   deps.sh --flatpak VERSION DIR  Debian's flatpak package of that version
#                                  unpacked into DIR (DIR/usr/bin/flatpak),
#                                  beside the installed one, for the
#                                  real-flatpak tests; no root needed
set -euo pipefail

# Another flatpak than the installed one. The commands rollwise and the
# tests run need nothing of the package beyond its program, which runs
# with the installed libraries, so it is unpacked, not installed.
if [ "${1-}" = --flatpak ]; then
  version=$2 dir=$3
  [ -x "$dir/usr/bin/flatpak" ] && exit 0
  how="apt-get download flatpak=$version && dpkg-deb -x flatpak_${version}_*.deb $dir"
  for tool in apt-get dpkg-deb; do
    command -v "$tool" >/dev/null ||
      { echo "Missing: flatpak $version in $dir, and $tool to fetch it; on Debian: $how" >&2; exit 1; }
  done
  fetched=$(mktemp -d)
  trap 'rm -rf "$fetched"' EXIT
  if ! (cd "$fetched" && apt-get download -q "flatpak=$version") >"$fetched/log" 2>&1 ||
     ! dpkg-deb -x "$fetched"/flatpak_*.deb "$fetched/root"; then
    cat "$fetched/log" >&2
    echo "Missing: flatpak $version in $dir, which apt-get could not fetch; get it with: $how" >&2
    exit 1
  fi
  mkdir -p "$(dirname "$dir")"
  rm -rf "$dir"
  mv "$fetched/root" "$dir"
  chmod 755 "$dir"
  echo "flatpak $version unpacked in $dir"
  exit 0
fi

packages=(
  # build, and the platform rollwise drives; the throwaway installation of
  # the demo and the tests brings its own system bus when not run as root
  cmake ninja-build g++ flatpak dbus-daemon
)
if [ "${1-}" != --demo ]; then
  packages+=(
    # unit and end-to-end tests, and a German locale to show that the
    # history is read whatever the user's language
    googletest libgtest-dev libgmock-dev locales
    # completion, tested in the real shells, and shellcheck for its bash script
    bash bash-completion zsh fish tmux shellcheck
    # installing and packaging: the manual page's linter and renderers, the
    # Debian package's tools and lintian, rpmbuild, rpm and rpmlint for the
    # RPM package and its recipe (gpg signs a copy for rpmlint), make for the
    # recipe's build, and readelf and objdump for the hardening checks
    mandoc man-db groff-base dpkg-dev lintian rpm rpmlint gpg gpg-agent make binutils
    # benchmarks (bench/, built with -DROLLWISE_BENCHMARKS=ON)
    libbenchmark-dev
    # the reliability steps of scripts/test.sh: clang 14 with its sanitizer
    # and libFuzzer runtimes for the fuzz targets, clang-tidy and cppcheck
    clang-14 libclang-rt-14-dev clang-tidy-14 cppcheck
  )
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done

if ((${#missing[@]})); then
  if [ "$(id -u)" != 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

[ "${1-}" = --demo ] && exit 0

# flatpak prints its labels in German under this locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ "$(id -u)" = 0 ]; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8
  else
    echo "note: no de_DE.UTF-8 locale; the locale tests will be skipped" >&2
  fi
fi
