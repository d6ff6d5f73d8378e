# SPDX-License-Identifier: MIT
# The packages: `cpack` in the build folder makes the Debian package
# rollwise_<version>_<arch>.deb and, where rpmbuild is installed, the RPM
# package rollwise-<version>-1.<arch>.rpm (`cpack -G DEB` or `cpack -G RPM`
# for one of them), out of what the install rules install. Each takes the
# components its distribution wants (cmake/PackageComponents.cmake), and
# its own documents, added here.

set(ROLLWISE_PACKAGE_MAINTAINER "The rollwise authors <rollwise@example.org>"
    CACHE STRING "Maintainer of the packages, a name and an address (a distribution sets its own)")

# Each package's own documents, made at build time: the Debian copyright
# file (from LICENSE), and each kind's changelog (from CHANGELOG.md).
set(_rollwise_docs "${PROJECT_BINARY_DIR}/package-docs")
set(_rollwise_copyright "${_rollwise_docs}/debian/copyright")
set(_rollwise_changelog "${_rollwise_docs}/debian/changelog")
set(ROLLWISE_RPM_CHANGELOG "${_rollwise_docs}/rpm/changelog")
set(ROLLWISE_RPM_RELEASE 1)
add_custom_command(
  OUTPUT "${_rollwise_copyright}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_rollwise_docs}/debian"
  COMMAND bash "${PROJECT_SOURCE_DIR}/packaging/copyright.sh"
               "${PROJECT_SOURCE_DIR}/LICENSE" "${_rollwise_copyright}"
  DEPENDS "${PROJECT_SOURCE_DIR}/packaging/copyright.sh" "${PROJECT_SOURCE_DIR}/LICENSE"
  COMMENT "Writing the Debian copyright file"
  VERBATIM)
foreach(_format IN ITEMS debian rpm)
  add_custom_command(
    OUTPUT "${_rollwise_docs}/${_format}/changelog"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_rollwise_docs}/${_format}"
    COMMAND bash "${PROJECT_SOURCE_DIR}/packaging/changelog.sh" ${_format}
                 "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${ROLLWISE_PACKAGE_MAINTAINER}"
                 "${ROLLWISE_RPM_RELEASE}" "${_rollwise_docs}/${_format}/changelog"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog.sh" "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
    COMMENT "Writing the ${_format} changelog from CHANGELOG.md"
    VERBATIM)
endforeach()
rollwise_gzip("${_rollwise_changelog}" "${_rollwise_changelog}.gz")
add_custom_target(rollwise_package_docs ALL
                  DEPENDS "${_rollwise_copyright}" "${_rollwise_changelog}.gz" "${ROLLWISE_RPM_CHANGELOG}")

# Left out of a plain `cmake --install`: each is for one kind of package.
install(FILES "${_rollwise_copyright}" "${_rollwise_changelog}.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT deb_docs EXCLUDE_FROM_ALL)
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/licenses/rollwise" COMPONENT rpm_licence EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
find_program(ROLLWISE_RPMBUILD rpmbuild)
if(ROLLWISE_RPMBUILD)
  list(APPEND CPACK_GENERATOR RPM)
else()
  message(STATUS "rpmbuild not found: cpack makes the Debian package alone")
endif()
# One package of each kind, made of the components (cmake/Install.cmake and
# the documents above) that its kind takes; cpack picks the list of the kind
# it makes (cmake/PackageComponents.cmake). Both take the program, its
# manual page and the completion of each shell that looks in one place; they
# differ in the folder of a shell that looks elsewhere on each distribution
# (zsh), and in how the licence is carried: the Debian copyright file and
# changelog in /usr/share/doc/rollwise, the licence in
# /usr/share/licenses/rollwise.
set(CPACK_ROLLWISE_DEB_COMPONENTS program)
set(CPACK_ROLLWISE_RPM_COMPONENTS program)
foreach(_shell IN LISTS ROLLWISE_SHELLS)
  if(ROLLWISE_SHELL_${_shell}_INSTALL_DEBIAN)
    list(APPEND CPACK_ROLLWISE_DEB_COMPONENTS ${_shell}_vendor)
    list(APPEND CPACK_ROLLWISE_RPM_COMPONENTS ${_shell}_site)
  endif()
endforeach()
list(APPEND CPACK_ROLLWISE_DEB_COMPONENTS deb_docs)
list(APPEND CPACK_ROLLWISE_RPM_COMPONENTS rpm_licence)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/PackageComponents.cmake")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_PACKAGE_NAME rollwise)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${ROLLWISE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VENDOR "The rollwise authors")
# Debian's synopsis is a lower-case phrase; Fedora's summary, below, begins with a capital.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "roll a Flatpak application back to an earlier build")
# Lines that fit a terminal, as both distributions want them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "rollwise lists the builds that the flathub remote has published of an"
  "installed Flatpak application, updates the application to an earlier one"
  "(the previous build, or a commit of the user's choice) and, on request,"
  "masks it so that later updates leave it at that build.")
# Only the files installed by the rules above, stripped: the debugging
# information of a RelWithDebInfo build has no place in the package.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ROLLWISE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# rollwise does nothing on its own: every change is made by running flatpak.
set(CPACK_DEBIAN_PACKAGE_DEPENDS flatpak)
# The C and C++ runtime, at the versions the binary really needs, come from
# dpkg-shlibdeps; without it (not a Debian system) only flatpak is declared.
find_program(ROLLWISE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ROLLWISE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found: the package will depend on flatpak alone")
endif()

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE ${ROLLWISE_RPM_RELEASE})
set(CPACK_RPM_CHANGELOG_FILE "${ROLLWISE_RPM_CHANGELOG}")
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP Applications/System)
# Installed where the paths say, as Fedora's own packages are.
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_SUMMARY "Roll a Flatpak application back to an earlier build")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# The C and C++ runtime come from rpmbuild's own scan of the program.
set(CPACK_RPM_PACKAGE_REQUIRES flatpak)
# The package owns its files and its licence folder, not the folders that
# the filesystem package or the shells own: each folder on the way to a
# shell's script.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1 /usr/share/licenses)
foreach(_shell IN LISTS ROLLWISE_SHELLS)
  get_filename_component(_folder "${ROLLWISE_SHELL_${_shell}_INSTALL}" DIRECTORY)
  set(_folders)
  while(_folder)
    list(PREPEND _folders "/usr/share/${_folder}")
    get_filename_component(_folder "${_folder}" DIRECTORY)
  endwhile()
  list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION ${_folders})
endforeach()
set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/rollwise/LICENSE")
# No /usr/lib/.build-id links: the package is the program and its files
# alone. rpm takes the Packager tag from the macro.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
  "%define _build_id_links none"
  "%define packager ${ROLLWISE_PACKAGE_MAINTAINER}")

include(CPack)

unset(_rollwise_docs)
unset(_rollwise_copyright)
unset(_rollwise_changelog)
unset(_format)
unset(_shell)
unset(_folder)
unset(_folders)
