#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs what building and testing rollwise needs, from Debian's packages.
# As root it installs what is missing; otherwise it says what to install.
#
#   deps.sh          everything the tests need
#   deps.sh --demo   only what building and the demo need
set -euo pipefail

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
