# SPDX-License-Identifier: MIT
# Writes the completion script the built program prints for one shell.
# Run as a script: cmake -DPROGRAM=<rollwise> -DSHELL_NAME=<shell> -DOUTPUT=<file> -P ...
#
# The program itself is the one source of its completion scripts, so they
# can never drift from the commands and options it really has.

cmake_minimum_required(VERSION 3.20)  # the policies of the build itself

foreach(_variable IN ITEMS PROGRAM SHELL_NAME OUTPUT)
  if(NOT DEFINED ${_variable})
    message(FATAL_ERROR "GenerateCompletion.cmake needs -D${_variable}=...")
  endif()
endforeach()

# EMULATOR is a list (the cross-compiling emulator and its arguments), empty
# for a native build.
execute_process(
  COMMAND ${EMULATOR} "${PROGRAM}" completion "${SHELL_NAME}"
  OUTPUT_FILE "${OUTPUT}.new"
  ERROR_VARIABLE _error
  RESULT_VARIABLE _status)
file(SIZE "${OUTPUT}.new" _size)
if(NOT _status EQUAL 0 OR _size EQUAL 0)
  file(REMOVE "${OUTPUT}.new")
  message(FATAL_ERROR "'${PROGRAM} completion ${SHELL_NAME}' failed (${_status}): ${_error}")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
