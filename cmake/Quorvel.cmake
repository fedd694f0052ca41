# quorvel_library(<name> SOURCES ... [DEPS ...]): one static library per layer.
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${QUORVEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# quorvel_test(<name> LABEL <layer> [<label> ...] SOURCES ... [DEPS ...] [ENV ...] [PROPERTIES ...] [XVFB])
# Each test runs in its own working directory with its own XDG_DATA_HOME and Qt's offscreen platform; with
# XVFB, under an X server of its own instead (tests that read back what reached the screen).
function(quorvel_test name)
  cmake_parse_arguments(ARG "XVFB" "" "LABEL;SOURCES;DEPS;ENV;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QUORVEL_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quorvel_testsupport GTest::gtest GTest::gmock)
  set(server)
  if(ARG_XVFB)
    # On a real X server of its own (Xvfb), whose client library leaks by design.
    list(APPEND ARG_ENV LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/ui/xserver-lsan.supp)
    set(server xvfb-run -a -s "-screen 0 1280x1024x24")
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ${ARG_ENV}
            ${PROJECT_SOURCE_DIR}/tests/run_isolated.sh ${server} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" ${ARG_PROPERTIES})
endfunction()
