# quorvel_uses(<layer> ...): the layers this layer uses, its edges in the layer graph. Each src/<layer>/
# CMakeLists.txt has this one line; cmake/LayerCheck.cmake reads it, and quorvel_library links them.
function(quorvel_uses)
  set(QUORVEL_USES ${ARGN} PARENT_SCOPE)
endfunction()

# quorvel_uses_targets(<var>): the libraries of the layers named by quorvel_uses.
function(quorvel_uses_targets var)
  list(TRANSFORM QUORVEL_USES PREPEND quorvel_ OUTPUT_VARIABLE targets)
  set(${var} ${targets} PARENT_SCOPE)
endfunction()

# quorvel_library(<name> SOURCES ... [DEPS ...]): one static library per layer, linked with the layers it
# uses (quorvel_uses) and DEPS (libraries from outside).
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${QUORVEL_WARNINGS})
  quorvel_uses_targets(uses)
  target_link_libraries(${name} PUBLIC ${uses} ${ARG_DEPS})
endfunction()

# quorvel_test(<name> LABEL <layer> [<label> ...] SOURCES ... [DEPS ...] [ENV ...] [PROPERTIES ...] [XVFB]
#              [SHARDS <shard>=<gtest filter> ...])
# Each test runs in its own working directory with its own XDG_DATA_HOME and Qt's offscreen platform; with
# XVFB, under an X server of its own instead (tests that read back what reached the screen). With SHARDS, the
# binary runs as one CTest test per shard (<name>.<shard>, side by side), and one more (<name>.rest) for the
# cases no shard names.
function(quorvel_test name)
  cmake_parse_arguments(ARG "XVFB" "" "LABEL;SOURCES;DEPS;ENV;PROPERTIES;SHARDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QUORVEL_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quorvel_testsupport GTest::gtest GTest::gmock)
  set(server)
  if(ARG_XVFB)
    # On a real X server of its own (Xvfb), whose client library leaks by design.
    list(APPEND ARG_ENV LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/ui/xserver-lsan.supp)
    set(server --xvfb)
  endif()
  set(tests ${name})
  set(filters "")
  if(ARG_SHARDS)
    set(tests)
    set(filters)
    set(named)
    foreach(shard ${ARG_SHARDS})
      string(FIND "${shard}" "=" at)
      string(SUBSTRING "${shard}" 0 ${at} shardName)
      math(EXPR at "${at} + 1")
      string(SUBSTRING "${shard}" ${at} -1 filter)
      list(APPEND tests ${name}.${shardName})
      list(APPEND filters --gtest_filter=${filter})
      list(APPEND named ${filter})
    endforeach()
    list(JOIN named ":" all)
    list(APPEND tests ${name}.rest)
    list(APPEND filters --gtest_filter=*-${all})
  endif()
  foreach(test filter IN ZIP_LISTS tests filters)
    add_test(NAME ${test}
      COMMAND ${CMAKE_COMMAND} -E env ${ARG_ENV}
              ${PROJECT_SOURCE_DIR}/tests/run_isolated.sh ${server} $<TARGET_FILE:${name}> ${filter})
    set_tests_properties(${test} PROPERTIES LABELS "${ARG_LABEL}" ${ARG_PROPERTIES})
  endforeach()
endfunction()
