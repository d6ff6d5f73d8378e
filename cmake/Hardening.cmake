# SPDX-License-Identifier: MIT
# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all), so that rollwise, which runs flatpak on the user's
# terminal and often as root, is no softer a target than the tools around it.
#
# Applied to the program and to the libraries it is linked from: a hardened
# executable made of unhardened objects would only look hardened.
#
# A distribution's own flags win: a protection that CXXFLAGS or LDFLAGS
# (CMAKE_CXX_FLAGS, CMAKE_EXE_LINKER_FLAGS and their build type's variants)
# already set, or turn off, is left to them, so that -D_FORTIFY_SOURCE=3
# stays 3. A packager who wants none of these at all configures with
# -DROLLWISE_HARDENING=OFF.

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

option(ROLLWISE_HARDENING "Build with the distribution's hardening flags" ON)

if(ROLLWISE_HARDENING)
  check_pie_supported(LANGUAGES CXX)

  string(TOUPPER "${CMAKE_BUILD_TYPE}" _rollwise_type)
  set(_rollwise_given_compile " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_rollwise_type}} ")
  set(_rollwise_given_link " ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${_rollwise_type}} ")

  # _FORTIFY_SOURCE does nothing without optimisation, and glibc warns about
  # that, which -Werror turns into a failed Debug build. Some compilers
  # predefine it at another level, hence the -U first.
  set(_rollwise_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  set(_rollwise_fortify "$<${_rollwise_optimised}:-U_FORTIFY_SOURCE>$<SEMICOLON>$<${_rollwise_optimised}:-D_FORTIFY_SOURCE=2>")
  set(_rollwise_cf_protection)
  # Control-flow protection (IBT and shadow stacks) exists on x86 alone.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(_rollwise_cf_protection -fcf-protection)
  endif()
  check_cxx_compiler_flag(-fstack-clash-protection ROLLWISE_HAVE_STACK_CLASH_PROTECTION)
  set(_rollwise_stack_clash)
  if(ROLLWISE_HAVE_STACK_CLASH_PROTECTION)
    set(_rollwise_stack_clash -fstack-clash-protection)
  endif()

  # Each protection: the flags that give it, and what in the given flags
  # already decides it (regular expressions, any one of them). An empty
  # first field is a protection this compiler or processor does not have.
  #   flags | already decided by...
  set(_rollwise_compile_protections
    "-fstack-protector-strong| -f(no-)?stack-protector"
    "${_rollwise_stack_clash}| -f(no-)?stack-clash-protection"
    "${_rollwise_cf_protection}| -f(no-)?cf-protection"
    "${_rollwise_fortify}|[-,][DU] *_FORTIFY_SOURCE")
  # Full RELRO: every symbol bound at start-up, then the tables made read-only.
  set(_rollwise_link_protections
    "LINKER:-z,relro|-z[ ,]*relro|-z[ ,]*norelro"
    "LINKER:-z,now|-z[ ,]*now|-z[ ,]*lazy")

  # The flags of the protections that the given flags leave open.
  function(rollwise_open_protections out given)
    set(_flags)
    foreach(_entry IN LISTS ARGN)
      string(REPLACE "|" ";" _entry "${_entry}")
      list(POP_FRONT _entry _protection)
      set(_decided FALSE)
      foreach(_pattern IN LISTS _entry)
        if(given MATCHES "${_pattern}")
          set(_decided TRUE)
        endif()
      endforeach()
      if(_protection AND NOT _decided)
        list(APPEND _flags "${_protection}")
      endif()
    endforeach()
    set(${out} "${_flags}" PARENT_SCOPE)
  endfunction()
  rollwise_open_protections(_rollwise_compile_flags "${_rollwise_given_compile}" ${_rollwise_compile_protections})
  rollwise_open_protections(_rollwise_link_flags "${_rollwise_given_link}" ${_rollwise_link_protections})

  foreach(_rollwise_target IN ITEMS ${ROLLWISE_LIBRARIES} rollwise)
    set_target_properties(${_rollwise_target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${_rollwise_target} PRIVATE ${_rollwise_compile_flags})
  endforeach()
  target_link_options(rollwise PRIVATE ${_rollwise_link_flags})

  unset(_rollwise_type)
  unset(_rollwise_given_compile)
  unset(_rollwise_given_link)
  unset(_rollwise_optimised)
  unset(_rollwise_fortify)
  unset(_rollwise_cf_protection)
  unset(_rollwise_stack_clash)
  unset(_rollwise_compile_protections)
  unset(_rollwise_link_protections)
  unset(_rollwise_compile_flags)
  unset(_rollwise_link_flags)
  unset(_rollwise_target)
endif()
