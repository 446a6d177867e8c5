# GoogleTest for both builds and one helper to declare a test program.
#
# Native: the Debian packages libgtest-dev / libgmock-dev.
# Windows: GoogleTest is built from Debian's source copy in /usr/src/googletest
# with the cross compiler (it only builds with the -posix MinGW compilers).
if(WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED)
endif()

# Tests compare against expected JSON files.
include(${CMAKE_CURRENT_LIST_DIR}/Json.cmake)

# notabix_add_test(NAME name SOURCES ... LIBS ... [TIMEOUT s] [LABELS ...])
# One executable, one CTest entry; each program groups its related cases.
function(notabix_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gtest
    nlohmann_json::nlohmann_json)
  target_compile_definitions(${T_NAME} PRIVATE
    NOTABIX_SAMPLES_DIR="${NOTABIX_SAMPLES_DIR}"
    NOTABIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# The Access-made sample databases live outside the repository; tests copy them
# before opening them.
set(NOTABIX_SAMPLES_DIR "${PROJECT_SOURCE_DIR}/../shared/jet-samples" CACHE PATH
    "Folder of the Jet 4 sample databases and their expected JSON")
