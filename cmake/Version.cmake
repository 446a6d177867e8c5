# NOTABIX_VERSION: the program's version, read from assets/version.h, where it
# is written once; NOTABIX_PORTABLE_ZIP_NAME: the portable zip's file name.
file(STRINGS ${PROJECT_SOURCE_DIR}/assets/version.h _version_line REGEX "^#define NOTABIX_VERSION_TEXT ")
string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" NOTABIX_VERSION "${_version_line}")
if(NOT NOTABIX_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "assets/version.h has no version text NOTABIX_VERSION_TEXT")
endif()
set(NOTABIX_PORTABLE_ZIP_NAME Notabix-${NOTABIX_VERSION}-win64.zip)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/version.h)
