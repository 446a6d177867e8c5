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

# notabix_add_test(NAME name SOURCES ... LIBS ... [TIMEOUT s] [LABELS ...]
#                   [RESOURCE_LOCK ...] [RUN_SERIAL])
# One executable that groups related cases; CTest lists each case on its own
# (Suite.Case), so a failure names its case. The cases are listed from the
# program when ctest starts (under Wine for the Windows build, through the
# build's emulator). Native cases run in parallel: each case is a process of
# its own, and the tests make their files in folders named by process. The
# Windows programs keep files beside themselves ("_.udb" in their folder), so
# there the cases of one program run one at a time. TIMEOUT is per case.
include(GoogleTest)
function(notabix_add_test)
  cmake_parse_arguments(T "RUN_SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gtest
    nlohmann_json::nlohmann_json)
  target_compile_definitions(${T_NAME} PRIVATE
    NOTABIX_SAMPLES_DIR="${NOTABIX_SAMPLES_DIR}"
    NOTABIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(WIN32)
    list(APPEND T_RESOURCE_LOCK ${T_NAME})
  endif()
  set(properties TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(T_RUN_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES NO_PRETTY_TYPES
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${properties})
endfunction()

# The Access-made sample databases live outside the repository; tests copy them
# before opening them.
set(NOTABIX_SAMPLES_DIR "${PROJECT_SOURCE_DIR}/../shared/jet-samples" CACHE PATH
    "Folder of the Jet 4 sample databases and their expected JSON")
