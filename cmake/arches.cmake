# SPDX-License-Identifier: MIT
# The architecture table (cmake/arches) for CMake.

# button_arch_table(COLUMNS ROWS): COLUMNS the table's column names, ROWS its
# rows, each with its cells joined by "|".
function(button_arch_table columns_var rows_var)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/arches lines)
  set(rows "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^# arch ")
      string(REGEX REPLACE "^# +" "" line "${line}")
      string(REGEX REPLACE "[ \t]+" ";" columns "${line}")
    elseif(NOT line MATCHES "^#" AND NOT line STREQUAL "")
      string(REGEX REPLACE "[ \t]+" "|" row "${line}")
      list(APPEND rows "${row}")
    endif()
  endforeach()
  set(${columns_var} "${columns}" PARENT_SCOPE)
  set(${rows_var} "${rows}" PARENT_SCOPE)
endfunction()

# button_arch_field(ARCH FIELD VAR): VAR is FIELD of ARCH's row, or empty
# where the row has "-".
function(button_arch_field arch field var)
  button_arch_table(columns rows)
  list(FIND columns ${field} column)
  set(value "")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" cells "${row}")
    list(GET cells 0 name)
    if(name STREQUAL arch AND column GREATER -1)
      list(GET cells ${column} value)
    endif()
  endforeach()
  if(value STREQUAL "-")
    set(value "")
  endif()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

# button_arch_with(FIELD VALUE VAR): VAR lists the architectures whose FIELD
# is VALUE.
function(button_arch_with field value var)
  button_arch_table(columns rows)
  list(FIND columns ${field} column)
  set(found "")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" cells "${row}")
    list(GET cells 0 name)
    if(column GREATER -1)
      list(GET cells ${column} cell)
      if(cell STREQUAL value)
        list(APPEND found ${name})
      endif()
    endif()
  endforeach()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()
