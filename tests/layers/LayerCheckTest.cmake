# Runs the layer check on small trees of three layers (low, mid, high) and on the real tree.
cmake_minimum_required(VERSION 3.25)

# check(<name> <src> <expect: pass|fail> [<text the failure must name>])
function(check name src expect)
  execute_process(COMMAND ${CMAKE_COMMAND} -DQUORVEL_SRC=${src} -P ${QUORVEL_CHECK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(ok TRUE)
  if(expect STREQUAL "pass" AND NOT status EQUAL 0)
    set(ok FALSE)
  elseif(expect STREQUAL "fail")
    string(REPLACE "\n" " " flat "${err}")
    string(REGEX REPLACE " +" " " flat "${flat}")
    if(status EQUAL 0 OR NOT flat MATCHES "${ARGN}")
      set(ok FALSE)
    endif()
  endif()
  if(ok)
    message(STATUS "${name}: ${expect}, as expected")
  else()
    message(SEND_ERROR "${name}: expected to ${expect} (status ${status})\n${out}${err}")
  endif()
endfunction()

# tree(<name> USES <layer>=<used>,<used> ... FILES <file>=<include> ...): a tree whose layers use the
# layers listed (low uses none, mid uses low and high uses mid unless told) and whose files each include one
# header ("" for none).
function(tree name)
  cmake_parse_arguments(ARG "" "" "USES;FILES" ${ARGN})
  set(root ${WORK}/${name}/src)
  file(REMOVE_RECURSE ${WORK}/${name})
  file(WRITE ${root}/CMakeLists.txt "set(QUORVEL_LAYERS\n  low mid high)\n")
  set(uses_low "")
  set(uses_mid low)
  set(uses_high mid)
  foreach(entry ${ARG_USES})
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 layer)
    list(LENGTH parts count)
    set(uses_${layer} "")
    if(count GREATER 1)
      list(GET parts 1 used)
      string(REPLACE "," " " uses_${layer} "${used}")
    endif()
  endforeach()
  foreach(layer low mid high)
    file(WRITE ${root}/${layer}/CMakeLists.txt "quorvel_uses(${uses_${layer}})\nquorvel_library(quorvel_${layer})\n")
  endforeach()
  foreach(entry ${ARG_FILES})
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 file)
    list(GET parts 1 header)
    file(WRITE ${root}/${file} "#pragma once\n#include <string>\n#include \"${header}\"\n")
  endforeach()
endfunction()

tree(down FILES mid/Mid.h=low/Low.h high/High.cpp=mid/Mid.h high/Other.h=high/High.h low/Low.h=Local.h)
check(down ${WORK}/down/src pass)

# The graph need not be a line: high may use low directly, and low need not be used at all.
tree(branches USES high=mid,low mid= FILES high/High.cpp=low/Low.h high/Other.cpp=mid/Mid.h)
check(branches ${WORK}/branches/src pass)

tree(upward FILES low/Low.h=common.h mid/deep/Mid.cpp=high/High.h)
check(upward ${WORK}/upward/src fail "src/mid/deep/Mid.cpp includes \"high/High.h\": layer mid does not use high")

# A line would allow high to include low; the graph does not, as high uses mid only.
tree(skipped FILES high/High.cpp=mid/Mid.h high/Other.cpp=low/Low.h)
check(skipped ${WORK}/skipped/src fail "src/high/Other.cpp includes \"low/Low.h\": layer high does not use low")

tree(linked)
file(WRITE ${WORK}/linked/src/mid/CMakeLists.txt "quorvel_uses(low)\nquorvel_library(quorvel_mid DEPS quorvel_high)\n")
check(linked ${WORK}/linked/src fail "src/mid/CMakeLists.txt links quorvel_high: layer mid does not use high")

tree(cycle USES low=high FILES mid/Mid.h=low/Low.h)
check(cycle ${WORK}/cycle/src fail "the layers use each other in a cycle: low -> high -> mid -> low")

tree(unknown USES mid=low,middle)
check(unknown ${WORK}/unknown/src fail "src/mid/CMakeLists.txt uses middle, which is not another layer")

tree(undeclared)
file(WRITE ${WORK}/undeclared/src/mid/CMakeLists.txt "# quorvel_uses(low)\nquorvel_library(quorvel_mid)\n")
check(undeclared ${WORK}/undeclared/src fail "src/mid/CMakeLists.txt has no quorvel_uses\\(...\\) line")

tree(unlisted FILES mid/Mid.h=low/Low.h)
file(MAKE_DIRECTORY ${WORK}/unlisted/src/extra)
check(unlisted ${WORK}/unlisted/src fail "src/extra/ is not in the layer order")

check(real-tree ${QUORVEL_SRC} pass)
