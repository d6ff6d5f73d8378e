# SPDX-License-Identifier: MIT
# Read by cpack for each kind of package it makes: the components that make
# up that kind, as cmake/Package.cmake lists them.

if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL ${CPACK_ROLLWISE_DEB_COMPONENTS})
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_COMPONENTS_ALL ${CPACK_ROLLWISE_RPM_COMPONENTS})
endif()
