# cmake -DDEST=dir -DPROGRAM=Notabix.exe [-DDB_TOOL=notabix-db.exe -DEMULATOR=runner]
#       [-DZIP=Notabix-<version>-win64.zip -DGUIDE=使用说明.txt -DSTAGE=dir]
#   -P AssembleDist.cmake
# Copies the program into DEST and, when DEST has no "_.udb" yet, makes an
# empty note database there with the database tool's `create`.
# With ZIP: also packs the portable zip, a folder "Notabix" holding the
# program, a new empty "_.udb" (never DEST's, which may hold notes typed in
# while trying the program) and GUIDE, assembled in STAGE.

# Makes an empty note database at `database` with the database tool. A folder
# or zip without its "_.udb" is no product: every failure stops the build.
function(make_empty_database database)
  if(NOT DB_TOOL)
    message(FATAL_ERROR "dist: no database tool given (DB_TOOL); cannot make ${database}")
  endif()
  # The tool is a Windows program: Z: is Wine's drive for the Unix root.
  execute_process(COMMAND ${EMULATOR} ${DB_TOOL} create Z:${database}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${database})
    message(FATAL_ERROR "dist: notabix-db create failed (${status}): ${err}${out}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${DEST})
file(COPY_FILE ${PROGRAM} ${DEST}/Notabix.exe ONLY_IF_DIFFERENT)
message(STATUS "dist: ${DEST}/Notabix.exe")

set(database ${DEST}/_.udb)
if(EXISTS ${database})
  message(STATUS "dist: keeping the existing ${database}")
else()
  make_empty_database(${database})
  message(STATUS "dist: created the empty note database ${database}")
endif()

if(NOT ZIP)
  return()
endif()
# ---- Portable zip -----------------------------------------------------------
set(folder ${STAGE}/Notabix)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${folder})
file(COPY_FILE ${PROGRAM} ${folder}/Notabix.exe)
file(COPY_FILE ${GUIDE} ${folder}/使用说明.txt)
make_empty_database(${folder}/_.udb)
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip Notabix
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  file(REMOVE ${ZIP})
  message(FATAL_ERROR "dist: packing ${ZIP} failed: ${err}")
endif()
message(STATUS "dist: ${ZIP}")
