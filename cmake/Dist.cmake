# Target `dist` (Windows build): assembles the ready-to-copy folder
# dist/Notabix/ with Notabix.exe and an empty note database "_.udb", made by
# notabix-db. An existing database there is never replaced:
# it may hold notes typed in while trying the program. Beside it the portable
# zip dist/Notabix-<version>-win64.zip: a folder Notabix with the program, a
# new empty "_.udb" and the guide 使用说明.txt; the version is the one of
# assets/version.h (cmake/Version.cmake), which the version resource shows.
if(NOT WIN32 OR NOT TARGET Notabix)
  return()
endif()

set(NOTABIX_DIST_DIR ${PROJECT_SOURCE_DIR}/dist/Notabix CACHE PATH "Folder that `dist` assembles")
get_filename_component(_dist_parent ${NOTABIX_DIST_DIR} DIRECTORY)
set(NOTABIX_PORTABLE_ZIP ${_dist_parent}/${NOTABIX_PORTABLE_ZIP_NAME})
set(_dist_args
  -DDEST=${NOTABIX_DIST_DIR}
  -DZIP=${NOTABIX_PORTABLE_ZIP}
  -DGUIDE=${PROJECT_SOURCE_DIR}/assets/使用说明.txt
  -DSTAGE=${CMAKE_BINARY_DIR}/portable
  -DPROGRAM=$<TARGET_FILE:Notabix>
  "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
list(APPEND _dist_args -DDB_TOOL=$<TARGET_FILE:notabix-db>)
set(_dist_depends Notabix notabix-db)
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} ${_dist_args} -P ${CMAKE_CURRENT_LIST_DIR}/AssembleDist.cmake
  DEPENDS ${_dist_depends}
  COMMENT "Assembling ${NOTABIX_DIST_DIR} and ${NOTABIX_PORTABLE_ZIP}"
  VERBATIM)
