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
# One executable that groups related cases. In the native builds CTest lists
# each case on its own (Suite.Case), listed from the program when ctest
# starts, so a failure names its case; the cases run in parallel (each is a
# process of its own, and the tests make their files in folders named by
# process), and TIMEOUT is per case. The Windows programs stay one CTest
# entry each, their cases run in one process under Wine: a start of a
# program under Wine costs a good part of a second and, rarely, fails by
# itself, and a case per start would multiply both by twelve; gtest's own
# output names the failing case there.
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
  if(T_RUN_SERIAL)
    set(T_RUN_SERIAL TRUE)
  else()
    set(T_RUN_SERIAL FALSE)
  endif()
  if(WIN32)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
      RESOURCE_LOCK "${T_RESOURCE_LOCK}" RUN_SERIAL ${T_RUN_SERIAL})
    return()
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES NO_PRETTY_TYPES
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${T_RUN_SERIAL})
  # The list properties (labels, locks) would be split apart on their way
  # through the listing: a file of ours, read by ctest after the listed cases
  # were added, sets them on each case (${T_NAME}_TESTS names them).
  set(lists_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_list_properties.cmake)
  file(WRITE ${lists_file} "foreach(listed IN LISTS ${T_NAME}_TESTS)\n")
  foreach(property LABELS RESOURCE_LOCK)
    if(T_${property})
      file(APPEND ${lists_file} "  set_tests_properties(\"\${listed}\" PROPERTIES ${property} \"${T_${property}}\")\n")
    endif()
  endforeach()
  file(APPEND ${lists_file} "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${lists_file})
endfunction()

# The Access-made sample databases live outside the repository; tests copy them
# before opening them.
set(NOTABIX_SAMPLES_DIR "${PROJECT_SOURCE_DIR}/../shared/jet-samples" CACHE PATH
    "Folder of the Jet 4 sample databases and their expected JSON")
