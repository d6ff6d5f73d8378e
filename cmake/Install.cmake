# SPDX-License-Identifier: MIT
# Where `cmake --install` and the packages put rollwise: the program, its
# manual page, and a completion script for each shell that looks for them
# in a fixed place.
#
# Each rule belongs to a component, so that each package can take the files
# its distribution wants (cmake/PackageComponents.cmake picks them):
#   program     the program, the manual page, bash and fish completion: every install
#   zsh_vendor  zsh completion in Debian's vendor-completions: `cmake --install` and the .deb
#   zsh_site    zsh completion in site-functions, where Fedora's zsh looks: the .rpm only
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

# The rpm's zsh folder is left out of a plain `cmake --install`.
foreach(_entry IN LISTS _rollwise_completion_installs)
  string(REPLACE "|" ";" _entry "${_entry}")
  list(GET _entry 0 _script)
  list(GET _entry 1 _destination)
  list(GET _entry 2 _component)
  set(_only_when_asked)
  if(_component STREQUAL zsh_site)
    set(_only_when_asked EXCLUDE_FROM_ALL)
  endif()
  install(FILES "${PROJECT_BINARY_DIR}/completions/${_script}" DESTINATION "${_destination}"
          COMPONENT ${_component} ${_only_when_asked})
endforeach()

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
unset(_file)
