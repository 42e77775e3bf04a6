# libxlsxwriter as the target xlsxwriter::xlsxwriter:
# - the Windows cross build (ORVANTA_XLSXWRITER_SOURCE_DIR set) builds it
#   from Debian's libxlsxwriter sources, which scripts/install_deps.sh
#   --with-windows fetches, with zlib from libz-mingw-w64-dev, and with it
#   the minizip it carries as minizip::minizip (cmake/minizip.cmake then
#   looks for none);
# - on Windows vcpkg installs its header and library without a CMake
#   package, so they are looked up directly;
# - on Linux it comes from pkg-config.
set(ORVANTA_XLSXWRITER_SOURCE_DIR "" CACHE PATH "libxlsxwriter sources to build it from")
if(ORVANTA_XLSXWRITER_SOURCE_DIR)
  if(NOT EXISTS "${ORVANTA_XLSXWRITER_SOURCE_DIR}/include/xlsxwriter.h")
    message(FATAL_ERROR "libxlsxwriter sources not found in ${ORVANTA_XLSXWRITER_SOURCE_DIR}; "
      "run scripts/install_deps.sh --with-windows")
  endif()
  enable_language(C)
  find_package(ZLIB REQUIRED)
  set(xlsxwriter_dir "${ORVANTA_XLSXWRITER_SOURCE_DIR}")
  set(minizip_dir "${xlsxwriter_dir}/third_party/minizip")
  # minizip with Windows' own file functions (iowin32), which libxlsxwriter
  # opens its zip container through.
  add_library(orvanta_minizip STATIC
    ${minizip_dir}/ioapi.c ${minizip_dir}/iowin32.c ${minizip_dir}/zip.c ${minizip_dir}/unzip.c)
  target_compile_definitions(orvanta_minizip PRIVATE NOCRYPT NOUNCRYPT)
  target_include_directories(orvanta_minizip SYSTEM PUBLIC ${minizip_dir})
  target_link_libraries(orvanta_minizip PUBLIC ZLIB::ZLIB)
  file(GLOB xlsxwriter_sources CONFIGURE_DEPENDS ${xlsxwriter_dir}/src/*.c)
  add_library(orvanta_xlsxwriter STATIC ${xlsxwriter_sources}
    ${xlsxwriter_dir}/third_party/tmpfileplus/tmpfileplus.c
    ${xlsxwriter_dir}/third_party/md5/md5.c)
  target_compile_definitions(orvanta_xlsxwriter PRIVATE NOCRYPT NOUNCRYPT)
  # Other people's code: its warnings are not ours to fix.
  target_compile_options(orvanta_minizip PRIVATE -w)
  target_compile_options(orvanta_xlsxwriter PRIVATE -w)
  target_include_directories(orvanta_xlsxwriter SYSTEM PUBLIC ${xlsxwriter_dir}/include)
  target_link_libraries(orvanta_xlsxwriter PRIVATE orvanta_minizip)
  add_library(xlsxwriter::xlsxwriter ALIAS orvanta_xlsxwriter)
  add_library(minizip::minizip ALIAS orvanta_minizip)
elseif(WIN32)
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
