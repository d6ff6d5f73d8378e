# SPDX-License-Identifier: MIT
# rollwise_write_if_changed(FILE TEXT): writes TEXT to FILE only when FILE
# does not hold it already, so that a file made at configure or build time
# keeps its date and nothing that depends on it is rebuilt for nothing.
function(rollwise_write_if_changed file text)
  set(_written "")
  if(EXISTS "${file}")
    file(READ "${file}" _written)
  endif()
  if(NOT _written STREQUAL text)
    file(WRITE "${file}" "${text}")
  endif()
endfunction()
