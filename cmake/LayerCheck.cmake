# The layer check: reads the layer order from the `set(QUORVEL_LAYERS ...)` line of <src>/CMakeLists.txt and
# reports every `#include "layer/..."` in <src>/<layer>/ that names a layer above its own, and every folder
# of <src> that is missing from the order.
#
# As a module: quorvel_check_layers(<src> <result-var>) sets the variable to the list of faults.
# As a script: cmake -DQUORVEL_SRC=<src> -P LayerCheck.cmake fails (status 1) when there is a fault.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(quorvel_check_layers src result)
  file(READ ${src}/CMakeLists.txt listing)
  if(NOT listing MATCHES "set\\(QUORVEL_LAYERS([^)]*)\\)")
    set(${result} "${src}/CMakeLists.txt: no set(QUORVEL_LAYERS ...) line" PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "[ \t\r\n]+" ";" layers "${CMAKE_MATCH_1}")
  list(FILTER layers EXCLUDE REGEX "^$")

  set(faults "")
  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${src} ${src}/*)
  foreach(folder ${folders})
    if(IS_DIRECTORY ${src}/${folder} AND NOT folder IN_LIST layers)
      list(APPEND faults "src/${folder}/ is not in the layer order")
    endif()
  endforeach()

  foreach(layer ${layers})
    list(FIND layers ${layer} own)
    file(GLOB_RECURSE files RELATIVE ${src} ${src}/${layer}/*.h ${src}/${layer}/*.hpp ${src}/${layer}/*.cpp)
    foreach(file ${files})
      file(STRINGS ${src}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
      foreach(line ${includes})
        string(REGEX MATCH "\"([A-Za-z0-9_]+)/[^\"]*\"" header "${line}")
        set(target ${CMAKE_MATCH_1})
        list(FIND layers ${target} other)
        if(other GREATER own)
          list(APPEND faults "src/${file} includes ${header}: layer ${target} is above ${layer}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${result} "${faults}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED QUORVEL_SRC)
  quorvel_check_layers(${QUORVEL_SRC} faults)
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Layer order broken:\n  ${text}")
  endif()
  message(STATUS "Layer order kept")
endif()
