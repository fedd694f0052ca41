# Scintilla and Lexilla, built from the unpacked "scite" source package that scripts/setup.sh fetches.
# Third-party code: its own warning level, no -Werror, headers included as SYSTEM.
#
#   quorvel_scintilla_core  object library: Scintilla's platform-independent sources, compiled once
#   quorvel_scintilla       static library: the core plus a platform layer (added by the code editor layer)
#   quorvel_lexilla         static library: Lexilla with all its lexers
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_scite_cache "$ENV{XDG_CACHE_HOME}")
else()
  set(_scite_cache "$ENV{HOME}/.cache")
endif()
set(QUORVEL_SCITE_DIR "${_scite_cache}/quorvel/scite/scite-5.3.3" CACHE PATH
    "Unpacked Debian scite source package (holds scintilla/ and lexilla/)")

set(SCINTILLA_DIR ${QUORVEL_SCITE_DIR}/scintilla CACHE INTERNAL "")
set(LEXILLA_DIR ${QUORVEL_SCITE_DIR}/lexilla CACHE INTERNAL "")
foreach(_file ${SCINTILLA_DIR}/version.txt ${LEXILLA_DIR}/version.txt)
  if(NOT EXISTS ${_file})
    message(FATAL_ERROR "Scintilla/Lexilla sources not found under ${QUORVEL_SCITE_DIR}; run scripts/setup.sh")
  endif()
endforeach()
file(STRINGS ${SCINTILLA_DIR}/version.txt SCINTILLA_VERSION LIMIT_COUNT 1)
file(STRINGS ${LEXILLA_DIR}/version.txt LEXILLA_VERSION LIMIT_COUNT 1)
if(NOT SCINTILLA_VERSION STREQUAL "533" OR NOT LEXILLA_VERSION STREQUAL "522")
  message(FATAL_ERROR "Expected Scintilla 533 and Lexilla 522, found ${SCINTILLA_VERSION} and ${LEXILLA_VERSION}")
endif()

set(QUORVEL_THIRD_PARTY_WARNINGS -w)
# Optimised in a debug build too (still under the sanitizers): laying out and styling a line of megabytes at -O0
# holds the UI thread for many seconds, far longer than our own code's checks need.
set(QUORVEL_THIRD_PARTY_OPTIMISE $<$<CONFIG:Debug>:-O2>)

file(GLOB _scintilla_sources CONFIGURE_DEPENDS ${SCINTILLA_DIR}/src/*.cxx)
add_library(quorvel_scintilla_core OBJECT ${_scintilla_sources} ${SCINTILLA_DIR}/call/ScintillaCall.cxx)
target_include_directories(quorvel_scintilla_core SYSTEM PUBLIC ${SCINTILLA_DIR}/include ${SCINTILLA_DIR}/src)
target_compile_options(quorvel_scintilla_core PRIVATE ${QUORVEL_THIRD_PARTY_WARNINGS} ${QUORVEL_THIRD_PARTY_OPTIMISE})
set_target_properties(quorvel_scintilla_core PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(quorvel_scintilla STATIC $<TARGET_OBJECTS:quorvel_scintilla_core>)
target_include_directories(quorvel_scintilla SYSTEM PUBLIC ${SCINTILLA_DIR}/include ${SCINTILLA_DIR}/src)

file(GLOB _lexilla_sources CONFIGURE_DEPENDS ${LEXILLA_DIR}/lexlib/*.cxx ${LEXILLA_DIR}/lexers/*.cxx)
add_library(quorvel_lexilla STATIC ${LEXILLA_DIR}/src/Lexilla.cxx ${_lexilla_sources})
target_include_directories(quorvel_lexilla SYSTEM PUBLIC ${LEXILLA_DIR}/include)
target_include_directories(quorvel_lexilla SYSTEM PRIVATE ${LEXILLA_DIR}/lexlib ${SCINTILLA_DIR}/include)
target_include_directories(quorvel_lexilla SYSTEM INTERFACE ${SCINTILLA_DIR}/include)
target_compile_options(quorvel_lexilla PRIVATE ${QUORVEL_THIRD_PARTY_WARNINGS} ${QUORVEL_THIRD_PARTY_OPTIMISE})
