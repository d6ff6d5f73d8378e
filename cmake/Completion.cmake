# SPDX-License-Identifier: MIT
# The shells that rollwise prints completion scripts for, one record each:
# its script (cli/completion/), built into the program, which prints it with
# its own name filled in, and where the installs put it. Everything else
# reads these records: the embedding (below, cmake/EmbedScripts.cmake), the
# install rules (cmake/Install.cmake) and the packages' lists
# (cmake/Package.cmake). cli/completion_shells.cpp adds each shell's
# behaviour under the same name.
#
#   rollwise_shell(<name> SCRIPT <file> [INSTALL <path> [INSTALL_DEBIAN <path>]])
#
# <name> is the subcommand (`rollwise completion <name>`) and <file> the
# script, from the top of the source tree. INSTALL is where the installs put
# the script, under the data folder (share/): the folder its shell loads
# completions from on demand, by command name, with @NAME@ standing for the
# program's name; a shell without such a folder has none, and is printed
# only. INSTALL_DEBIAN is the path in the folder that Debian's shell looks
# in instead, where the two differ: the .deb and an install under /usr take
# that one, and the .rpm and an install under any other prefix the INSTALL
# path.
set(ROLLWISE_SHELLS)
function(rollwise_shell name)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "SCRIPT;INSTALL;INSTALL_DEBIAN" "")
  if(_arg_UNPARSED_ARGUMENTS OR _arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "rollwise_shell(${name}): cannot use ${_arg_UNPARSED_ARGUMENTS}${_arg_KEYWORDS_MISSING_VALUES}")
  endif()
  # The name is a subcommand, a C++ string and part of CMake names.
  if(NOT name MATCHES "^[a-z][a-z0-9]*$")
    message(FATAL_ERROR "rollwise_shell(${name}): a shell's name is lower-case letters and digits")
  endif()
  if(name IN_LIST ROLLWISE_SHELLS)
    message(FATAL_ERROR "rollwise_shell(${name}): the shell has a record already")
  endif()
  if(NOT _arg_SCRIPT)
    message(FATAL_ERROR "rollwise_shell(${name}): SCRIPT names no file")
  endif()
  if(_arg_INSTALL_DEBIAN AND NOT _arg_INSTALL)
    message(FATAL_ERROR "rollwise_shell(${name}): INSTALL_DEBIAN needs an INSTALL path beside it")
  endif()
  foreach(_path IN ITEMS "${_arg_INSTALL}" "${_arg_INSTALL_DEBIAN}")
    if(NOT _path MATCHES "^([A-Za-z0-9_.@+-]+(/[A-Za-z0-9_.@+-]+)*)?$")
      message(FATAL_ERROR "rollwise_shell(${name}): '${_path}' is not a relative path of plain names")
    endif()
  endforeach()
  # The program makes one file for a shell, installed under its one name.
  get_filename_component(_file "${_arg_INSTALL}" NAME)
  get_filename_component(_debian_file "${_arg_INSTALL_DEBIAN}" NAME)
  if(_arg_INSTALL_DEBIAN AND NOT _file STREQUAL _debian_file)
    message(FATAL_ERROR "rollwise_shell(${name}): INSTALL and INSTALL_DEBIAN end in different file names")
  endif()
  set(ROLLWISE_SHELLS ${ROLLWISE_SHELLS} ${name} PARENT_SCOPE)
  set(ROLLWISE_SHELL_${name}_SCRIPT "${PROJECT_SOURCE_DIR}/${_arg_SCRIPT}" PARENT_SCOPE)
  set(ROLLWISE_SHELL_${name}_INSTALL "${_arg_INSTALL}" PARENT_SCOPE)
  set(ROLLWISE_SHELL_${name}_INSTALL_DEBIAN "${_arg_INSTALL_DEBIAN}" PARENT_SCOPE)
endfunction()

rollwise_shell(bash SCRIPT cli/completion/script.bash INSTALL bash-completion/completions/@NAME@)
# Debian's vendor-completions is on every user's fpath; Fedora's zsh has
# site-functions there instead, and so does Debian's for /usr/local.
rollwise_shell(zsh SCRIPT cli/completion/script.zsh
               INSTALL zsh/site-functions/_@NAME@
               INSTALL_DEBIAN zsh/vendor-completions/_@NAME@)
rollwise_shell(fish SCRIPT cli/completion/script.fish INSTALL fish/vendor_completions.d/@NAME@.fish)
rollwise_shell(powershell SCRIPT cli/completion/script.ps1)

# The records, scripts and all, as one C++ array (kShellRecords), remade
# whenever a script or a record changes.
set(ROLLWISE_COMPLETION_HEADER "${PROJECT_BINARY_DIR}/generated/cli/completion_scripts.h")
# A list does not survive as one argument of a command; $<SEMICOLON> does.
string(REPLACE ";" "$<SEMICOLON>" _embed_arguments "-DSHELLS=${ROLLWISE_SHELLS}")
set(_embed_scripts)
foreach(_shell IN LISTS ROLLWISE_SHELLS)
  list(APPEND _embed_arguments
       "-DSCRIPT_${_shell}=${ROLLWISE_SHELL_${_shell}_SCRIPT}"
       "-DINSTALL_${_shell}=${ROLLWISE_SHELL_${_shell}_INSTALL}"
       "-DINSTALL_DEBIAN_${_shell}=${ROLLWISE_SHELL_${_shell}_INSTALL_DEBIAN}")
  list(APPEND _embed_scripts "${ROLLWISE_SHELL_${_shell}_SCRIPT}")
endforeach()
add_custom_command(
  OUTPUT "${ROLLWISE_COMPLETION_HEADER}"
  COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${ROLLWISE_COMPLETION_HEADER}" ${_embed_arguments}
          -P "${CMAKE_CURRENT_LIST_DIR}/EmbedScripts.cmake"
  DEPENDS ${_embed_scripts} "${CMAKE_CURRENT_LIST_DIR}/EmbedScripts.cmake"
          "${CMAKE_CURRENT_LIST_DIR}/WriteIfChanged.cmake"
  COMMENT "Embedding the completion scripts"
  VERBATIM)

unset(_embed_arguments)
unset(_embed_scripts)
unset(_shell)
