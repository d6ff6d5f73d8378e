# SPDX-License-Identifier: MIT
# Where `cmake --install` and the packages put rollwise: the program, its
# manual page, and a completion script for each shell that looks for them
# in a fixed place.
#
# Each rule belongs to a component, so that each package can take the files
# its distribution wants (cmake/Package.cmake lists them for each package):
#   program         the program, the manual page, and the completion of each
#                   shell that looks in one place (bash, fish): every install
#   <shell>_vendor  for a shell whose folder differs between the distributions
#                   (zsh), its completion in Debian's folder: the .deb only
#   <shell>_site    ... and in the other (zsh's site-functions): the .rpm only
#   <shell>         ... for `cmake --install`: in one of those two (below)
# cmake/Package.cmake adds each package's own documents.

include(GNUInstallDirs)

find_program(ROLLWISE_GZIP gzip REQUIRED)

# Compresses SOURCE into OUTPUT at build time the way distributions compress
# documentation: at the highest level, with no name or time stamp in the
# header, so that the same text always gives the same bytes.
function(rollwise_gzip source output)
  get_filename_component(_folder "${output}" DIRECTORY)
  get_filename_component(_name "${output}" NAME_WLE)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_folder}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${_folder}/${_name}"
    COMMAND "${ROLLWISE_GZIP}" -9nf "${_folder}/${_name}"
    DEPENDS "${source}"
    COMMENT "Compressing ${_name}"
    VERBATIM)
endfunction()

install(TARGETS rollwise RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT program)
# A stripped install (`cmake --install --strip`, and so the packages) also
# drops the compiler's version strings and the empty .note section, as the
# distributions' own package tools do.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/rollwise\"
                      RESULT_VARIABLE _status)
      if(NOT _status EQUAL 0)
        message(FATAL_ERROR \"cannot strip the .comment and .note sections of rollwise\")
      endif()
    endif()" COMPONENT program)
endif()

# The page's footer names the release it documents. The source leaves .Os
# bare, so that it reads the same from the source tree under any version.
set(_rollwise_man_source "${PROJECT_SOURCE_DIR}/doc/rollwise.1")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_rollwise_man_source}")
file(READ "${_rollwise_man_source}" _rollwise_man)
string(REGEX REPLACE "\n\\.Os\n" "\n.Os rollwise ${PROJECT_VERSION}\n" _rollwise_man "${_rollwise_man}")
set(ROLLWISE_MAN_PAGE "${PROJECT_BINARY_DIR}/doc/rollwise.1")
include("${CMAKE_CURRENT_LIST_DIR}/WriteIfChanged.cmake")
rollwise_write_if_changed("${ROLLWISE_MAN_PAGE}" "${_rollwise_man}")
set(_rollwise_man_gz "${PROJECT_BINARY_DIR}/doc/gz/rollwise.1.gz")
rollwise_gzip("${ROLLWISE_MAN_PAGE}" "${_rollwise_man_gz}")
add_custom_target(rollwise_man_page ALL DEPENDS "${_rollwise_man_gz}")
install(FILES "${_rollwise_man_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT program)

# `cmake --install` puts the script FILE of SHELL, a shell whose folder
# differs between the distributions, where the shell of its prefix looks:
# under /usr in Debian's folder, and under any other prefix in the other,
# which for zsh Debian's searches for /usr/local and every zsh for its own
# prefix (~/.local needs it on $fpath). The prefix is the one the install
# is run with (`cmake --install --prefix`), so the choice is made then. A
# distribution whose shell looks elsewhere names the folder.
function(rollwise_install_for_the_prefix shell file debian_destination destination)
  string(TOUPPER "${shell}" variable)
  set(ROLLWISE_${variable}_COMPLETION_DIR "" CACHE STRING
      "Folder for ${shell}'s completion script (empty: ${debian_destination} under /usr, ${destination} under another prefix)")
  set(folder "${ROLLWISE_${variable}_COMPLETION_DIR}")
  string(CONFIGURE [[
    set(_rollwise_folder "@folder@")
    string(REGEX REPLACE "(.)/+$" "\\1" _rollwise_prefix "${CMAKE_INSTALL_PREFIX}")
    if(NOT _rollwise_folder AND _rollwise_prefix STREQUAL "/usr")
      set(_rollwise_folder "@debian_destination@")
    elseif(NOT _rollwise_folder)
      set(_rollwise_folder "@destination@")
    endif()
    if(NOT IS_ABSOLUTE "${_rollwise_folder}")
      set(_rollwise_folder "${CMAKE_INSTALL_PREFIX}/${_rollwise_folder}")
    endif()
    file(INSTALL DESTINATION "${_rollwise_folder}" TYPE FILE FILES "@file@")
  ]] code @ONLY)
  install(CODE "${code}" COMPONENT ${shell})
endfunction()

# The completion scripts, made by the built program for each shell that
# the installs put one of (cmake/Completion.cmake has the records), each
# named as it is installed.
set(_rollwise_completion_files)
foreach(_shell IN LISTS ROLLWISE_SHELLS)
  set(_path "${ROLLWISE_SHELL_${_shell}_INSTALL}")
  if(NOT _path)
    continue()
  endif()
  string(REPLACE "@NAME@" "rollwise" _path "${_path}")
  get_filename_component(_name "${_path}" NAME)
  set(_file "${PROJECT_BINARY_DIR}/completions/${_shell}/${_name}")
  add_custom_command(
    OUTPUT "${_file}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/completions/${_shell}"
    COMMAND "${CMAKE_COMMAND}"
            "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
            "-DPROGRAM=$<TARGET_FILE:rollwise>"
            "-DSHELL_NAME=${_shell}"
            "-DOUTPUT=${_file}"
            -P "${CMAKE_CURRENT_LIST_DIR}/GenerateCompletion.cmake"
    DEPENDS rollwise "${CMAKE_CURRENT_LIST_DIR}/GenerateCompletion.cmake"
    COMMENT "Generating the ${_shell} completion script"
    VERBATIM)
  list(APPEND _rollwise_completion_files "${_file}")

  get_filename_component(_destination "${CMAKE_INSTALL_DATAROOTDIR}/${_path}" DIRECTORY)
  set(_debian_path "${ROLLWISE_SHELL_${_shell}_INSTALL_DEBIAN}")
  if(NOT _debian_path)
    install(FILES "${_file}" DESTINATION "${_destination}" COMPONENT program)
    continue()
  endif()
  string(REPLACE "@NAME@" "rollwise" _debian_path "${_debian_path}")
  get_filename_component(_debian_destination "${CMAKE_INSTALL_DATAROOTDIR}/${_debian_path}" DIRECTORY)
  install(FILES "${_file}" DESTINATION "${_debian_destination}" COMPONENT ${_shell}_vendor EXCLUDE_FROM_ALL)
  install(FILES "${_file}" DESTINATION "${_destination}" COMPONENT ${_shell}_site EXCLUDE_FROM_ALL)
  rollwise_install_for_the_prefix(${_shell} "${_file}" "${_debian_destination}" "${_destination}")
endforeach()
add_custom_target(rollwise_completions ALL DEPENDS ${_rollwise_completion_files})

unset(_rollwise_man_source)
unset(_rollwise_man)
unset(_rollwise_man_gz)
unset(_rollwise_completion_files)
unset(_shell)
unset(_path)
unset(_name)
unset(_file)
unset(_destination)
unset(_debian_path)
unset(_debian_destination)
