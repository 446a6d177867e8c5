# The engine's rooms, its public face and its layers (engine/README.md), read
# from the #include lines of every source file; any include that breaks them
# fails the build. Run on every build by the target include_rules:
#
#   cmake -DSOURCE_DIR=<repository> -P cmake/IncludeRules.cmake
#
# Paths below are relative to engine/. The rules:
#  - Rooms. engine/pager/ (files, journal, pager) and engine/compact/
#    (compaction and repair) are rooms: from outside a room only its public
#    headers may be included. The pager room knows nothing above it: its
#    files include only its own headers and the floor (errors.h, notice.h).
#  - Layers. Every engine file stands on one of the lines below (a .cpp on
#    its header's line); it includes only headers of its own line or of the
#    lines above it.
#  - The public face. Code outside the engine (store/, tools/, app/ and every
#    other folder) includes only the public face. bench/ measures the
#    engine's layers and may include them, but no room's private header.
#    tests/ and fuzz/ include what they test.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "IncludeRules.cmake: pass -DSOURCE_DIR=<repository>")
endif()

# From the file up; one string per line.
set(engine_lines
  "errors.h notice.h"
  "pager/vfs.h pager/durability.h"
  "pager/testing/vfs_fault.h pager/testing/counting_vfs.h"
  "pager/journal.h"
  "pager/pager.h"
  "jet_format.h"
  "page_source.h"
  "bytes.h header.h rc4.h row_pointer.h data_page.h usage_map.h long_value.h text.h value.h like.h case_fold_table.inc"
  "report.h"
  "tabledef.h schema.h row.h index_tree.h table_scan.h"
  "write_space.h global_usage_map.h write_table.h"
  "create.h check.h"
  "compact/compact.h compact/compact_plan.h"
  "database.h")
# Sources that stand on the line of a header of another name.
set(line_of_pager/vfs_posix.cpp pager/vfs.h)
set(line_of_pager/vfs_win32.cpp pager/vfs.h)
set(line_of_compact/compact_write.cpp compact/compact_plan.h)
set(line_of_compact/compact_verify.cpp compact/compact_plan.h)

set(floor errors.h notice.h)
set(pager_public pager/vfs.h pager/durability.h pager/pager.h)
set(pager_test_support pager/testing/vfs_fault.h pager/testing/counting_vfs.h)
set(compact_public compact/compact.h)
set(public_face database.h errors.h report.h notice.h value.h tabledef.h row.h schema.h header.h
    pager/durability.h pager/vfs.h like.h)

# The lists as a report names them.
list(JOIN pager_public ", " pager_public_text)
list(JOIN compact_public ", " compact_public_text)
list(JOIN public_face ", " public_face_text)

set(line_number 0)
foreach(line IN LISTS engine_lines)
  string(REPLACE " " ";" headers "${line}")
  foreach(header IN LISTS headers)
    set(line_of_${header} ${line_number})
  endforeach()
  math(EXPR line_number "${line_number} + 1")
endforeach()

# The line an engine file (path relative to engine/) stands on, or "" when none.
function(engine_line path out)
  set(key "${path}")
  if(DEFINED line_of_${key} AND NOT "${line_of_${key}}" MATCHES "^[0-9]+$")
    set(key "${line_of_${key}}")
  elseif(NOT DEFINED line_of_${key} AND key MATCHES "\\.cpp$")
    string(REGEX REPLACE "\\.cpp$" ".h" key "${key}")
  endif()
  if(DEFINED line_of_${key})
    set(${out} "${line_of_${key}}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(violations "")
macro(violation file included why)
  list(APPEND violations "${file}|${included}|${why}")
endmacro()

# Every folder of the repository but build output and tools' own packages.
file(GLOB top_entries RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(sources "")
foreach(entry IN LISTS top_entries)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${entry}" OR entry MATCHES "^(build|dist|\\..*)$")
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}"
       "${SOURCE_DIR}/${entry}/*.h" "${SOURCE_DIR}/${entry}/*.hpp" "${SOURCE_DIR}/${entry}/*.cpp"
       "${SOURCE_DIR}/${entry}/*.cc" "${SOURCE_DIR}/${entry}/*.c" "${SOURCE_DIR}/${entry}/*.inc")
  list(FILTER found EXCLUDE REGEX "/node_modules/")
  list(APPEND sources ${found})
endforeach()

foreach(file IN LISTS sources)
  file(STRINGS "${SOURCE_DIR}/${file}" include_lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  get_filename_component(file_dir "${file}" DIRECTORY)
  foreach(include_line IN LISTS include_lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" named "${include_line}")
    # The file the include names, as the compiler would find it: beside the
    # including file first, then from the repository root (the one include
    # folder).
    set(target "")
    if(EXISTS "${SOURCE_DIR}/${file_dir}/${named}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${file_dir}/${named}")
      file(REAL_PATH "${SOURCE_DIR}/${file_dir}/${named}" absolute)
      file(RELATIVE_PATH target "${SOURCE_DIR}" "${absolute}")
    elseif(named MATCHES "^engine/")
      set(target "${named}")
    endif()
    if(NOT target MATCHES "^engine/(.*)$")
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")

    if(file MATCHES "^engine/(.*)$")
      set(from "${CMAKE_MATCH_1}")
      set(room "")
      if(from MATCHES "^(pager|compact)/")
        set(room "${CMAKE_MATCH_1}")
      endif()
      if(room STREQUAL "pager" AND NOT included MATCHES "^pager/" AND NOT included IN_LIST floor)
        violation("${file}" "${named}" "the pager room includes only its own headers, errors.h and notice.h")
      endif()
      if(included MATCHES "^pager/" AND NOT room STREQUAL "pager" AND NOT included IN_LIST pager_public)
        violation("${file}" "${named}" "a private header of the pager room (its public headers: ${pager_public_text})")
      endif()
      if(included MATCHES "^pager/testing/" AND NOT from MATCHES "^pager/testing/")
        violation("${file}" "${named}" "test support, for tests, fuzzers and benchmarks only")
      endif()
      if(included MATCHES "^compact/" AND NOT room STREQUAL "compact" AND NOT included IN_LIST compact_public)
        violation("${file}" "${named}" "a private header of the compaction room (its public header: ${compact_public_text})")
      endif()
      engine_line("${from}" from_line)
      engine_line("${included}" included_line)
      if(from_line STREQUAL "")
        violation("${file}" "${named}" "engine/${from} stands on no line of the engine's layers (cmake/IncludeRules.cmake)")
      elseif(included_line STREQUAL "")
        violation("${file}" "${named}" "engine/${included} stands on no line of the engine's layers (cmake/IncludeRules.cmake)")
      elseif(included_line GREATER from_line)
        violation("${file}" "${named}" "on a later line than this file's (each line uses only its own and the lines above it: engine/README.md)")
      endif()
    elseif(file MATCHES "^(tests|fuzz)/")
      # They include what they test.
    elseif(file MATCHES "^bench/")
      if((included MATCHES "^pager/" AND NOT included IN_LIST pager_public AND NOT included IN_LIST pager_test_support)
         OR (included MATCHES "^compact/" AND NOT included IN_LIST compact_public))
        violation("${file}" "${named}" "a private header of an engine room")
      endif()
    elseif(NOT included IN_LIST public_face)
      violation("${file}" "${named}" "not the engine's public face (engine/README.md: ${public_face_text})")
    endif()
  endforeach()
endforeach()

if(violations)
  set(report "")
  foreach(entry IN LISTS violations)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 file)
    list(GET parts 1 named)
    list(GET parts 2 why)
    # The line number, looked up only for the report.
    file(READ "${SOURCE_DIR}/${file}" content)
    set(where 0)
    string(REGEX MATCH "#[ \t]*include[ \t]*[<\"]${named}[>\"]" found "${content}")
    if(found)
      string(FIND "${content}" "${found}" offset)
      string(SUBSTRING "${content}" 0 ${offset} before)
      string(REGEX MATCHALL "\n" newlines "${before}")
      list(LENGTH newlines where)
      math(EXPR where "${where} + 1")
    endif()
    string(APPEND report "${SOURCE_DIR}/${file}:${where}: includes \"${named}\": ${why}\n")
  endforeach()
  message(FATAL_ERROR "The engine's include rules are broken:\n${report}")
endif()
