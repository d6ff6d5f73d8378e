# Where `cmake --install` (and so the Debian package) puts rollwise: the
# program, its manual page, and a completion script for each shell that
# looks for them in a fixed place.

include(GNUInstallDirs)

install(TARGETS rollwise RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The page's footer names the release it documents. The source leaves .Os
# bare, so that it reads the same from the source tree under any version.
set(_rollwise_man_source "${PROJECT_SOURCE_DIR}/doc/rollwise.1")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_rollwise_man_source}")
file(READ "${_rollwise_man_source}" _rollwise_man)
string(REGEX REPLACE "\n\\.Os\n" "\n.Os rollwise ${PROJECT_VERSION}\n" _rollwise_man "${_rollwise_man}")
set(ROLLWISE_MAN_PAGE "${PROJECT_BINARY_DIR}/doc/rollwise.1")
# Written only when it changes, so that a re-configure rebuilds nothing.
set(_rollwise_man_written "")
if(EXISTS "${ROLLWISE_MAN_PAGE}")
  file(READ "${ROLLWISE_MAN_PAGE}" _rollwise_man_written)
endif()
if(NOT _rollwise_man_written STREQUAL _rollwise_man)
  file(WRITE "${ROLLWISE_MAN_PAGE}" "${_rollwise_man}")
endif()
install(FILES "${ROLLWISE_MAN_PAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# Each shell's file name and folder are the ones its completion system loads
# from on demand, by command name: bash-completion's completions folder,
# Debian's vendor folder for zsh (already on every user's fpath) and fish's.
set(_rollwise_completions
  "bash|rollwise|${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions"
  "zsh|_rollwise|${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions"
  "fish|rollwise.fish|${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d")

set(_rollwise_completion_files)
foreach(_entry IN LISTS _rollwise_completions)
  string(REPLACE "|" ";" _entry "${_entry}")
  list(GET _entry 0 _shell)
  list(GET _entry 1 _name)
  list(GET _entry 2 _destination)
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
  install(FILES "${_file}" DESTINATION "${_destination}")
endforeach()
add_custom_target(rollwise_completions ALL DEPENDS ${_rollwise_completion_files})

unset(_rollwise_man_source)
unset(_rollwise_man)
unset(_rollwise_man_written)
unset(_rollwise_completions)
unset(_rollwise_completion_files)
unset(_entry)
unset(_shell)
unset(_name)
unset(_destination)
unset(_file)
