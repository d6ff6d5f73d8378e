# SPDX-License-Identifier: MIT
# Read by cpack for each kind of package it makes: the components of
# cmake/Install.cmake and cmake/Package.cmake that make up that kind.
# Both take the program, its manual page and the bash and fish completion;
# they differ in where zsh completion goes and how the licence is carried.

if(CPACK_GENERATOR STREQUAL "DEB")
  # Debian's zsh folder; the copyright file and the changelog in /usr/share/doc/rollwise.
  set(CPACK_COMPONENTS_ALL program zsh_vendor deb_docs)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  # Fedora's zsh folder; the licence in /usr/share/licenses/rollwise.
  set(CPACK_COMPONENTS_ALL program zsh_site rpm_licence)
endif()
