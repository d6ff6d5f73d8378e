# SPDX-License-Identifier: MIT
# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all), so that rollwise, which runs flatpak on the user's
# terminal and often as root, is no softer a target than the tools around it.
#
# Applied to the program and to the libraries it is linked from: a hardened
# executable made of unhardened objects would only look hardened.

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

option(ROLLWISE_HARDENING "Build with the distribution's hardening flags" ON)

if(ROLLWISE_HARDENING)
  check_pie_supported(LANGUAGES CXX)

  set(_rollwise_hardening_flags -fstack-protector-strong)
  check_cxx_compiler_flag(-fstack-clash-protection ROLLWISE_HAVE_STACK_CLASH_PROTECTION)
  if(ROLLWISE_HAVE_STACK_CLASH_PROTECTION)
    list(APPEND _rollwise_hardening_flags -fstack-clash-protection)
  endif()
  # Control-flow protection (IBT and shadow stacks) exists on x86 alone.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    list(APPEND _rollwise_hardening_flags -fcf-protection)
  endif()

  # _FORTIFY_SOURCE does nothing without optimisation, and glibc warns about
  # that, which -Werror turns into a failed Debug build. Some compilers
  # predefine it at another level, hence the -U first.
  set(_rollwise_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  list(APPEND _rollwise_hardening_flags
       "$<${_rollwise_optimised}:-U_FORTIFY_SOURCE>"
       "$<${_rollwise_optimised}:-D_FORTIFY_SOURCE=2>")

  foreach(_rollwise_target IN ITEMS ${ROLLWISE_LIBRARIES} rollwise)
    set_target_properties(${_rollwise_target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${_rollwise_target} PRIVATE ${_rollwise_hardening_flags})
  endforeach()
  # Full RELRO: every symbol bound at start-up, then the tables made read-only.
  target_link_options(rollwise PRIVATE "LINKER:-z,relro" "LINKER:-z,now")

  unset(_rollwise_target)
  unset(_rollwise_optimised)
  unset(_rollwise_hardening_flags)
endif()
