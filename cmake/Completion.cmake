# SPDX-License-Identifier: MIT
# The shell completion scripts: where a package installs each one, and the
# scripts themselves (cli/completion/), built into the program, which prints
# them with its own name filled in.

# Where the installs put each shell's script, under the data folder
# (share/): the folder its shell's completion system loads from on demand,
# by command name. zsh's differs between the distributions: Debian's
# vendor-completions is already on every user's fpath; Fedora's zsh has
# site-functions there instead, and so does Debian's for /usr/local. This
# is the one list of these paths: the install rules take them from here,
# each with the component that says which installs have it (both at the top
# of cmake/Install.cmake), and the program's help texts name the first of
# each shell, and zsh's site-functions as well. @NAME@ stands for the
# program's name.
#   shell | path | component
set(ROLLWISE_COMPLETION_PATHS
  "bash|bash-completion/completions/@NAME@|program"
  "zsh|zsh/vendor-completions/_@NAME@|zsh_vendor"
  "zsh|zsh/site-functions/_@NAME@|zsh_site"
  "fish|fish/vendor_completions.d/@NAME@.fish|program")

set(_completion_sources "${PROJECT_SOURCE_DIR}/cli/completion")
set(ROLLWISE_COMPLETION_HEADER "${PROJECT_BINARY_DIR}/generated/cli/completion_scripts.h")
set(_completion_entries
  "kBashScript|${_completion_sources}/script.bash"
  "kZshScript|${_completion_sources}/script.zsh"
  "kFishScript|${_completion_sources}/script.fish"
  "kPowerShellScript|${_completion_sources}/script.ps1")
set(_completion_files)
foreach(_entry IN LISTS _completion_entries)
  string(REPLACE "|" ";" _entry "${_entry}")
  list(GET _entry 1 _file)
  list(APPEND _completion_files "${_file}")
endforeach()
# A list does not survive as one argument of a command; $<SEMICOLON> does.
string(REPLACE ";" "$<SEMICOLON>" _completion_entries "${_completion_entries}")
add_custom_command(
  OUTPUT "${ROLLWISE_COMPLETION_HEADER}"
  COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${ROLLWISE_COMPLETION_HEADER}"
          "-DENTRIES=${_completion_entries}"
          -P "${CMAKE_CURRENT_LIST_DIR}/EmbedScripts.cmake"
  DEPENDS ${_completion_files} "${CMAKE_CURRENT_LIST_DIR}/EmbedScripts.cmake"
          "${CMAKE_CURRENT_LIST_DIR}/WriteIfChanged.cmake"
  COMMENT "Embedding the completion scripts"
  VERBATIM)

# The first install path of each shell, for the help texts, as C++
# definitions; and each path that only some installs have, under its
# component's name (ROLLWISE_COMPLETION_PATH_ZSH_SITE).
set(ROLLWISE_COMPLETION_PATH_DEFINITIONS)
set(_shells_seen)
foreach(_entry IN LISTS ROLLWISE_COMPLETION_PATHS)
  string(REPLACE "|" ";" _entry "${_entry}")
  list(GET _entry 0 _shell)
  list(GET _entry 1 _path)
  list(GET _entry 2 _component)
  if(NOT _component STREQUAL "program")
    string(TOUPPER "${_component}" _component)
    list(APPEND ROLLWISE_COMPLETION_PATH_DEFINITIONS "ROLLWISE_COMPLETION_PATH_${_component}=\"${_path}\"")
  endif()
  if(_shell IN_LIST _shells_seen)
    continue()
  endif()
  list(APPEND _shells_seen "${_shell}")
  string(TOUPPER "${_shell}" _shell)
  list(APPEND ROLLWISE_COMPLETION_PATH_DEFINITIONS "ROLLWISE_${_shell}_COMPLETION_PATH=\"${_path}\"")
endforeach()

unset(_completion_sources)
unset(_completion_entries)
unset(_completion_files)
unset(_entry)
unset(_file)
unset(_shell)
unset(_path)
unset(_component)
unset(_shells_seen)
