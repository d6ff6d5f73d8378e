# SPDX-License-Identifier: MIT
# Where `cmake --install` and the packages put rollwise: the program, its
# manual page, and a completion script for each shell that looks for them
# in a fixed place.
#
# Each rule belongs to a component, so that each package can take the files
# its distribution wants (cmake/PackageComponents.cmake picks them):
#   program     the program, the manual page, bash and fish completion: every install
#   zsh_vendor  zsh completion in Debian's vendor-completions: the .deb only
#   zsh_site    zsh completion in site-functions, where Fedora's zsh looks: the .rpm only
#   zsh         zsh completion for `cmake --install`: in one of those two (below)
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

# The completion scripts, made by the built program for each shell, each
# named as it is installed (cmake/Completion.cmake has the paths).
set(_rollwise_completion_files)
set(_rollwise_completion_installs)
foreach(_entry IN LISTS ROLLWISE_COMPLETION_PATHS)
  string(REPLACE "|" ";" _entry "${_entry}")
  list(GET _entry 0 _shell)
  list(GET _entry 1 _path)
  list(GET _entry 2 _component)
  string(REPLACE "@NAME@" "rollwise" _path "${_path}")
  get_filename_component(_name "${_path}" NAME)
  get_filename_component(_destination "${CMAKE_INSTALL_DATAROOTDIR}/${_path}" DIRECTORY)
  list(APPEND _rollwise_completion_installs "${_shell}/${_name}|${_destination}|${_component}")
  set(_file "${PROJECT_BINARY_DIR}/completions/${_shell}/${_name}")
  if(_file IN_LIST _rollwise_completion_files)
    continue()
  endif()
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
endforeach()
add_custom_target(rollwise_completions ALL DEPENDS ${_rollwise_completion_files})

# Each package's zsh folder (zsh_vendor, zsh_site) is left out of a plain
# `cmake --install`, which has a rule of its own for zsh, below.
foreach(_entry IN LISTS _rollwise_completion_installs)
  string(REPLACE "|" ";" _entry "${_entry}")
  list(GET _entry 0 _script)
  list(GET _entry 1 _destination)
  list(GET _entry 2 _component)
  set(_only_when_asked)
  if(_component MATCHES "^zsh_")
    set(_only_when_asked EXCLUDE_FROM_ALL)
    set(_rollwise_${_component}_destination "${_destination}")
    set(_rollwise_zsh_script "${PROJECT_BINARY_DIR}/completions/${_script}")
  endif()
  install(FILES "${PROJECT_BINARY_DIR}/completions/${_script}" DESTINATION "${_destination}"
          COMPONENT ${_component} ${_only_when_asked})
endforeach()

# `cmake --install` puts zsh's script where the zsh of its prefix looks:
# under /usr in Debian's vendor-completions, and under any other prefix in
# site-functions, which Debian's zsh searches for /usr/local and every zsh
# for its own prefix (~/.local needs it on $fpath). The prefix is the one
# the install is run with (`cmake --install --prefix`), so the choice is
# made then. A distribution whose zsh looks elsewhere names the folder.
set(ROLLWISE_ZSH_COMPLETION_DIR "" CACHE STRING
    "Folder for zsh's completion script (empty: ${_rollwise_zsh_vendor_destination} under /usr, ${_rollwise_zsh_site_destination} under another prefix)")
string(CONFIGURE [[
  set(_rollwise_zsh_folder "@ROLLWISE_ZSH_COMPLETION_DIR@")
  string(REGEX REPLACE "(.)/+$" "\\1" _rollwise_prefix "${CMAKE_INSTALL_PREFIX}")
  if(NOT _rollwise_zsh_folder AND _rollwise_prefix STREQUAL "/usr")
    set(_rollwise_zsh_folder "@_rollwise_zsh_vendor_destination@")
  elseif(NOT _rollwise_zsh_folder)
    set(_rollwise_zsh_folder "@_rollwise_zsh_site_destination@")
  endif()
  if(NOT IS_ABSOLUTE "${_rollwise_zsh_folder}")
    set(_rollwise_zsh_folder "${CMAKE_INSTALL_PREFIX}/${_rollwise_zsh_folder}")
  endif()
  file(INSTALL DESTINATION "${_rollwise_zsh_folder}" TYPE FILE FILES "@_rollwise_zsh_script@")
]] _rollwise_zsh_install @ONLY)
install(CODE "${_rollwise_zsh_install}" COMPONENT zsh)

unset(_rollwise_man_source)
unset(_rollwise_man)
unset(_rollwise_man_written)
unset(_rollwise_man_gz)
unset(_rollwise_completion_files)
unset(_rollwise_completion_installs)
unset(_entry)
unset(_shell)
unset(_name)
unset(_script)
unset(_path)
unset(_destination)
unset(_component)
unset(_only_when_asked)
unset(_rollwise_zsh_vendor_destination)
unset(_rollwise_zsh_site_destination)
unset(_rollwise_zsh_script)
unset(_rollwise_zsh_install)
unset(_file)
