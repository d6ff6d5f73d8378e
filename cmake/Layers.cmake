# SPDX-License-Identifier: MIT
# The layer rule, as one table: each folder of the program, and the other
# folders whose headers its sources may include. Arrows point from cmd/ down
# into the layers and never back, and a layer knows nothing of flatpak or of
# rollwise's commands. main.cpp, tests/, fuzz/ and bench/ stand on top of
# everything and may include any folder.
#
# The libraries are linked by this table (rollwise_library in
# CMakeLists.txt), and every build checks the sources against it: run as a
# script, this file reads each folder's headers and sources, and an include
# of another folder of the tree ("<folder>/...", <folder>/... or
# "../<folder>/...") that the table does not allow fails the build with the
# rule it breaks, "process/ may not include cli/".

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.20)  # the policies of the build itself
endif()

set(ROLLWISE_LAYERS "")
macro(rollwise_layer folder)
  list(APPEND ROLLWISE_LAYERS ${folder})
  set(ROLLWISE_LAYER_${folder}_USES ${ARGN})
endmacro()

#              folder   may include
rollwise_layer(end)
rollwise_layer(text)
rollwise_layer(dates)
rollwise_layer(process  end)
rollwise_layer(output   end text)
rollwise_layer(cli      output text)
rollwise_layer(cmd      cli dates process output end text)

# cmd/ is the program's one module, and three groups inside it that its
# folder does not show: the readers of flatpak's text, which run nothing;
# the bridge, which runs flatpak and knows no command; and the commands.
# Each file of the folder (by its name, without the ending) is in one group,
# and its includes of the folder's other files keep to the group's table
# as those of other folders keep to the layers'.
macro(rollwise_group folder group)
  cmake_parse_arguments(_rollwise_group "" "" "FILES;USES" ${ARGN})
  list(APPEND ROLLWISE_GROUPS_${folder} ${group})
  set(ROLLWISE_GROUP_${folder}_${group}_FILES ${_rollwise_group_FILES})
  set(ROLLWISE_GROUP_${folder}_${group}_USES ${_rollwise_group_USES})
endmacro()

#              folder group     files                               may include
rollwise_group(cmd    readers  FILES history lines ref commit_index)
rollwise_group(cmd    bridge   FILES flatpak                        USES readers)
rollwise_group(cmd    commands FILES root getVersions history_query history_progress complete
                                                                    USES readers bridge)

# The line of the first appearance of `include` in `source`, for an editor
# to jump to.
function(rollwise_line_of source include out)
  file(READ "${source}" text)
  string(FIND "${text}" "${include}" at)
  string(SUBSTRING "${text}" 0 ${at} before)
  string(REGEX MATCHALL "\n" newlines "${before}")
  list(LENGTH newlines line)
  math(EXPR line "${line} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

# The includes in the sources of `folder` that the table does not allow, as
# "path:line: rule" lines, into `out`. A folder of the tree is any folder at
# its top, so that <sys/wait.h> or <gtest/gtest.h> is none of the rule's
# business, and tests/ or bench/ is as out of reach of a layer as cmd/ is.
function(rollwise_layer_breaches source_dir folder out)
  set(allowed ${ROLLWISE_LAYER_${folder}_USES})
  if(allowed)
    list(TRANSFORM allowed APPEND "/")
    list(JOIN allowed " " allowed)
    set(allowance "${folder}/ may include ${allowed}")
  else()
    set(allowance "${folder}/ may include no other folder")
  endif()
  # "<folder>/..., "../<folder>/... or <<folder>/...
  set(folder_include "[\"<](\\.\\./)*([A-Za-z0-9_-]+)/")
  set(breaches "")
  file(GLOB_RECURSE sources "${source_dir}/${folder}/*.h" "${source_dir}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*${folder_include}")
    foreach(include IN LISTS includes)
      string(REGEX MATCH "${folder_include}" _ "${include}")
      set(used "${CMAKE_MATCH_2}")
      if(used STREQUAL folder OR used IN_LIST ROLLWISE_LAYER_${folder}_USES
         OR NOT IS_DIRECTORY "${source_dir}/${used}")
        continue()
      endif()
      rollwise_line_of("${source}" "${include}" line)
      list(APPEND breaches "${source}:${line}: ${folder}/ may not include ${used}/ (${allowance})")
    endforeach()
  endforeach()
  set(${out} "${breaches}" PARENT_SCOPE)
endfunction()

# The group of the folder's file `name` into `out`, or nothing.
function(rollwise_group_of folder name out)
  set(found "")
  foreach(group IN LISTS ROLLWISE_GROUPS_${folder})
    if(name IN_LIST ROLLWISE_GROUP_${folder}_${group}_FILES)
      set(found ${group})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# As rollwise_layer_breaches, for the groups inside `folder`: a file in no
# group, and an include of a file of a group that its own may not use.
function(rollwise_group_breaches source_dir folder out)
  set(breaches "")
  if(NOT ROLLWISE_GROUPS_${folder})
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(own_include "[\"<](\\.\\./)*${folder}/([A-Za-z0-9_]+)")
  file(GLOB sources "${source_dir}/${folder}/*.h" "${source_dir}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    get_filename_component(name "${source}" NAME_WE)
    rollwise_group_of(${folder} ${name} group)
    if(NOT group)
      list(APPEND breaches
           "${source}:1: ${folder}/${name} is in none of the groups of ${folder}/ (name it in one in cmake/Layers.cmake)")
      continue()
    endif()
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*${own_include}")
    foreach(include IN LISTS includes)
      string(REGEX MATCH "${own_include}" _ "${include}")
      set(used_name "${CMAKE_MATCH_2}")
      rollwise_group_of(${folder} ${used_name} used)
      if(NOT used OR used STREQUAL group OR used IN_LIST ROLLWISE_GROUP_${folder}_${group}_USES)
        continue()
      endif()
      rollwise_line_of("${source}" "${include}" line)
      set(allowed ${ROLLWISE_GROUP_${folder}_${group}_USES})
      if(allowed)
        list(JOIN allowed ", the " allowed)
        set(allowance "the ${group} may include the ${allowed}")
      else()
        set(allowance "the ${group} may include no other group")
      endif()
      list(APPEND breaches
           "${source}:${line}: the ${group} of ${folder}/ may not include the ${used} (${folder}/${used_name}.h): ${allowance}")
    endforeach()
  endforeach()
  set(${out} "${breaches}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake [-DROLLWISE_SOURCE_DIR=<tree>] -P cmake/Layers.cmake
  if(NOT ROLLWISE_SOURCE_DIR)
    get_filename_component(ROLLWISE_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  endif()
  set(all_breaches "")
  foreach(folder IN LISTS ROLLWISE_LAYERS)
    rollwise_layer_breaches("${ROLLWISE_SOURCE_DIR}" ${folder} breaches)
    list(APPEND all_breaches ${breaches})
    rollwise_group_breaches("${ROLLWISE_SOURCE_DIR}" ${folder} breaches)
    list(APPEND all_breaches ${breaches})
  endforeach()
  if(all_breaches)
    foreach(breach IN LISTS all_breaches)
      message(NOTICE "${breach}")
    endforeach()
    list(LENGTH all_breaches count)
    message(FATAL_ERROR "${count} finding(s) against the layer rule, the table in cmake/Layers.cmake")
  endif()
  return()
endif()

# Every build runs the check again once a header or source of a layer has
# changed, before any layer is compiled.
set(_rollwise_layer_sources "")
foreach(_rollwise_folder IN LISTS ROLLWISE_LAYERS)
  file(GLOB_RECURSE _rollwise_found CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/${_rollwise_folder}/*.h" "${PROJECT_SOURCE_DIR}/${_rollwise_folder}/*.cpp")
  list(APPEND _rollwise_layer_sources ${_rollwise_found})
endforeach()
add_custom_command(
  OUTPUT "${PROJECT_BINARY_DIR}/layers.checked"
  COMMAND "${CMAKE_COMMAND}" "-DROLLWISE_SOURCE_DIR=${PROJECT_SOURCE_DIR}" -P "${CMAKE_CURRENT_LIST_FILE}"
  COMMAND "${CMAKE_COMMAND}" -E touch "${PROJECT_BINARY_DIR}/layers.checked"
  DEPENDS ${_rollwise_layer_sources} "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Checking the includes against the layer rule"
  VERBATIM)
add_custom_target(rollwise_layer_check DEPENDS "${PROJECT_BINARY_DIR}/layers.checked")
unset(_rollwise_layer_sources)
unset(_rollwise_found)
unset(_rollwise_folder)
