# nlohmann/json (header-only, Debian's nlohmann-json3-dev) as the target
# nlohmann_json::nlohmann_json in both builds.
#
# The MinGW build must not search /usr/include as a whole (it would find the
# host's C library headers before MinGW's), so it gets a folder that holds
# only a link to this one library.
if(TARGET nlohmann_json::nlohmann_json)
  return()
endif()
if(WIN32)
  if(NOT EXISTS /usr/include/nlohmann/json.hpp)
    message(FATAL_ERROR "nlohmann/json.hpp not found: run scripts/setup.sh (package nlohmann-json3-dev)")
  endif()
  set(_notabix_host_headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${_notabix_host_headers})
  file(CREATE_LINK /usr/include/nlohmann ${_notabix_host_headers}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${_notabix_host_headers}
    INTERFACE_INCLUDE_DIRECTORIES ${_notabix_host_headers})
else()
  find_package(nlohmann_json 3 REQUIRED)
endif()
