# minizip's unzip (zlib's contrib) as the target minizip::minizip: from
# pkg-config on Linux (Debian's libminizip-dev); on Windows its header and
# library are looked up directly, with zlib beneath it.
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
