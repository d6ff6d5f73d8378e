# The Debian package: `cpack` in the build folder makes
# rollwise_<version>_<arch>.deb out of what `cmake --install` installs.

set(ROLLWISE_PACKAGE_MAINTAINER "rollwise developers <rollwise@localhost>"
    CACHE STRING "Maintainer field of the Debian package: a name and an address")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rollwise)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${ROLLWISE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "roll a Flatpak application back to an earlier build")
# Debian wants the long description in lines that fit a terminal.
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

include(CPack)
