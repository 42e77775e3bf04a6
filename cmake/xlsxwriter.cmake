# libxlsxwriter as the target xlsxwriter::xlsxwriter: from pkg-config on
# Linux; on Windows vcpkg installs its header and library without a CMake
# package, so they are looked up directly.
if(WIN32)
  find_path(ORVANTA_XLSXWRITER_INCLUDE_DIR xlsxwriter.h REQUIRED)
  find_library(ORVANTA_XLSXWRITER_LIBRARY NAMES xlsxwriter REQUIRED)
  add_library(xlsxwriter::xlsxwriter UNKNOWN IMPORTED)
  set_target_properties(xlsxwriter::xlsxwriter PROPERTIES
    IMPORTED_LOCATION ${ORVANTA_XLSXWRITER_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ORVANTA_XLSXWRITER_INCLUDE_DIR})
else()
  pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET GLOBAL xlsxwriter)
  add_library(xlsxwriter::xlsxwriter ALIAS PkgConfig::XLSXWRITER)
endif()
