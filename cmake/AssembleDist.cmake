# cmake -DDEST=dir -DPROGRAM=Notabix.exe [-DDB_TOOL=notabix-db.exe -DEMULATOR=runner]
#   -P AssembleDist.cmake
# Copies the program into DEST and, when DEST has no "_.udb" yet and the
# database tool offers `create`, makes an empty note database there.
file(MAKE_DIRECTORY ${DEST})
file(COPY_FILE ${PROGRAM} ${DEST}/Notabix.exe ONLY_IF_DIFFERENT)
message(STATUS "dist: ${DEST}/Notabix.exe")

set(database ${DEST}/_.udb)
if(EXISTS ${database})
  message(STATUS "dist: keeping the existing ${database}")
  return()
endif()

# ---- Database step --------------------------------------------------------
# Placed as soon as the database tool has a `create` command; until then the
# folder has no database and the program shows its missing-database message.
if(NOT DB_TOOL)
  message(STATUS "dist: no database tool in this build; ${DEST} has no _.udb")
  return()
endif()
execute_process(COMMAND ${EMULATOR} ${DB_TOOL} --help
  OUTPUT_VARIABLE help ERROR_VARIABLE help RESULT_VARIABLE status)
if(NOT help MATCHES "(^|\n)[ ]+create ")
  message(STATUS "dist: notabix-db has no `create` yet; ${DEST} has no _.udb")
  return()
endif()
# The tool is a Windows program: Z: is Wine's drive for the Unix root.
execute_process(COMMAND ${EMULATOR} ${DB_TOOL} create Z:${database}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${database})
  message(FATAL_ERROR "dist: notabix-db create failed (${status}): ${err}${out}")
endif()
message(STATUS "dist: created the empty note database ${database}")
