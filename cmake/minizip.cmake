# minizip's unzip as the target minizip::minizip. Builds with GCC or Clang
# (Linux and the Windows cross build) have it already, from libxlsxwriter's
# sources (cmake/xlsxwriter.cmake); with MSVC its header and library from
# vcpkg are looked up directly, with zlib beneath it.
if(TARGET minizip::minizip)
  return()
endif()
if(WIN32)
  find_package(ZLIB REQUIRED)
  find_path(ORVANTA_MINIZIP_INCLUDE_DIR unzip.h PATH_SUFFIXES minizip REQUIRED)
  find_library(ORVANTA_MINIZIP_LIBRARY NAMES minizip REQUIRED)
  add_library(minizip::minizip UNKNOWN IMPORTED)
  set_target_properties(minizip::minizip PROPERTIES
    IMPORTED_LOCATION ${ORVANTA_MINIZIP_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ORVANTA_MINIZIP_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
else()
  pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET GLOBAL minizip)
  add_library(minizip::minizip ALIAS PkgConfig::MINIZIP)
endif()
