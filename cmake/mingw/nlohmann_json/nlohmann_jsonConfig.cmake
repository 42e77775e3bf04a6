# Debian's header-only nlohmann::json for the mingw-w64 build. Its own
# package file would put all of /usr/include (the Linux C library's headers)
# on the cross compiler's include path; this one links its headers alone
# into the build folder.
set(_orvanta_json_headers ${CMAKE_BINARY_DIR}/host_headers)
if(NOT EXISTS ${_orvanta_json_headers}/nlohmann/json.hpp)
  file(MAKE_DIRECTORY ${_orvanta_json_headers})
  file(CREATE_LINK /usr/include/nlohmann ${_orvanta_json_headers}/nlohmann SYMBOLIC)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_orvanta_json_headers})
endif()
set(nlohmann_json_FOUND TRUE)
