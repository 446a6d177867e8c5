# Target `dist` (Windows build): assembles the ready-to-copy folder
# dist/Notabix/ with Notabix.exe and, when the database tool can make one, an
# empty note database "_.udb". An existing database there is never replaced:
# it may hold notes typed in while trying the program.
if(NOT WIN32 OR NOT TARGET Notabix)
  return()
endif()

set(NOTABIX_DIST_DIR ${PROJECT_SOURCE_DIR}/dist/Notabix CACHE PATH "Folder that `dist` assembles")
set(_dist_args
  -DDEST=${NOTABIX_DIST_DIR}
  -DPROGRAM=$<TARGET_FILE:Notabix>
  "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
set(_dist_depends Notabix)
if(TARGET notabix-db)
  list(APPEND _dist_args -DDB_TOOL=$<TARGET_FILE:notabix-db>)
  list(APPEND _dist_depends notabix-db)
endif()
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} ${_dist_args} -P ${CMAKE_CURRENT_LIST_DIR}/AssembleDist.cmake
  DEPENDS ${_dist_depends}
  COMMENT "Assembling ${NOTABIX_DIST_DIR}"
  VERBATIM)
