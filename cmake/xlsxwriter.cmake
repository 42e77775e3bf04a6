# libxlsxwriter as the target xlsxwriter::xlsxwriter, and the minizip it
# carries as minizip::minizip (cmake/minizip.cmake then looks for none):
# - with GCC or Clang (Linux, and the Windows cross build) it is built from
#   Debian's libxlsxwriter sources at the pinned version, which
#   scripts/install_deps.sh fetches into build-deps/, with zlib from Debian
#   (libz-mingw-w64-dev for Windows). Debian's own libxlsxwriter-dev is not
#   used: its relationships hold every type text in a 2,080-byte buffer, and a
#   message sheet with 65,530 links keeps 132 MB of them at the workbook's
#   close, when the run's memory peaks. The one source file that does it is
#   copied into the build folder with the buffer sized to its text; the
#   fetched sources stay as Debian ships them.
# - with MSVC vcpkg installs its header and library without a CMake package,
#   so they are looked up directly.
if(MSVC)
  find_path(ORVANTA_XLSXWRITER_INCLUDE_DIR xlsxwriter.h REQUIRED)
  find_library(ORVANTA_XLSXWRITER_LIBRARY NAMES xlsxwriter REQUIRED)
  add_library(xlsxwriter::xlsxwriter UNKNOWN IMPORTED)
  set_target_properties(xlsxwriter::xlsxwriter PROPERTIES
    IMPORTED_LOCATION ${ORVANTA_XLSXWRITER_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ORVANTA_XLSXWRITER_INCLUDE_DIR})
  return()
endif()

set(ORVANTA_XLSXWRITER_SOURCE_DIR "${CMAKE_SOURCE_DIR}/build-deps/libxlsxwriter-1.1.4"
  CACHE PATH "libxlsxwriter sources to build it from")
set(xlsxwriter_dir "${ORVANTA_XLSXWRITER_SOURCE_DIR}")
# A build folder configured before the library was built on Linux too keeps
# the empty value the cache had then.
if(NOT xlsxwriter_dir)
  set(xlsxwriter_dir "${CMAKE_SOURCE_DIR}/build-deps/libxlsxwriter-1.1.4")
endif()
if(NOT EXISTS "${xlsxwriter_dir}/include/xlsxwriter.h")
  message(FATAL_ERROR "libxlsxwriter sources not found in ${xlsxwriter_dir}; "
    "run scripts/install_deps.sh")
endif()
enable_language(C)
find_package(ZLIB REQUIRED)

# The relationship's type text allocated to its length. The text replaced is
# that of the pinned version, word for word: sources that no longer hold it
# stop the configure here rather than build a library without the fix.
set(rels_source "${xlsxwriter_dir}/src/relationships.c")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${rels_source}")
file(READ "${rels_source}" rels_text)
set(rels_old [=[
    relationship->type = calloc(1, LXW_MAX_ATTRIBUTE_LENGTH);
    GOTO_LABEL_ON_MEM_ERROR(relationship->type, mem_error);

    /* Add the schema to the relationship type. */
    lxw_snprintf(relationship->type, LXW_MAX_ATTRIBUTE_LENGTH, "%s%s",
                 schema, type);
]=])
set(rels_new [=[
    /* The schema and the type, sized to them: a sheet may have 65,530 links. */
    size_t type_size = strlen(schema) + strlen(type) + 1;
    relationship->type = calloc(1, type_size);
    GOTO_LABEL_ON_MEM_ERROR(relationship->type, mem_error);

    lxw_snprintf(relationship->type, type_size, "%s%s", schema, type);
]=])
string(FIND "${rels_text}" "${rels_old}" rels_at)
if(rels_at EQUAL -1)
  message(FATAL_ERROR "${rels_source} no longer holds the relationship buffer "
    "cmake/xlsxwriter.cmake resizes; check the fix against this version of libxlsxwriter")
endif()
string(REPLACE "${rels_old}" "${rels_new}" rels_text "${rels_text}")
set(rels_fixed "${CMAKE_BINARY_DIR}/xlsxwriter/relationships.c")
# Written only when it changes, so a new configure compiles nothing again.
set(rels_previous "")
if(EXISTS "${rels_fixed}")
  file(READ "${rels_fixed}" rels_previous)
endif()
if(NOT rels_previous STREQUAL rels_text)
  file(WRITE "${rels_fixed}" "${rels_text}")
endif()

set(minizip_dir "${xlsxwriter_dir}/third_party/minizip")
# minizip with the system's own file functions: Windows' (iowin32) for the
# cross build, POSIX stdio's (ioapi) on Linux. The workbook's read-back and
# the tests' reader use its unzip, so one minizip lives in each program.
set(minizip_sources ${minizip_dir}/ioapi.c ${minizip_dir}/zip.c ${minizip_dir}/unzip.c)
if(WIN32)
  list(APPEND minizip_sources ${minizip_dir}/iowin32.c)
endif()
add_library(orvanta_minizip STATIC ${minizip_sources})
target_compile_definitions(orvanta_minizip PRIVATE NOCRYPT NOUNCRYPT)
target_include_directories(orvanta_minizip SYSTEM PUBLIC ${minizip_dir})
target_link_libraries(orvanta_minizip PUBLIC ZLIB::ZLIB)

file(GLOB xlsxwriter_sources CONFIGURE_DEPENDS ${xlsxwriter_dir}/src/*.c)
list(REMOVE_ITEM xlsxwriter_sources "${rels_source}")
add_library(orvanta_xlsxwriter STATIC ${xlsxwriter_sources} "${rels_fixed}"
  ${xlsxwriter_dir}/third_party/tmpfileplus/tmpfileplus.c
  ${xlsxwriter_dir}/third_party/md5/md5.c)
target_compile_definitions(orvanta_xlsxwriter PRIVATE NOCRYPT NOUNCRYPT)
target_include_directories(orvanta_xlsxwriter SYSTEM PUBLIC ${xlsxwriter_dir}/include)
target_link_libraries(orvanta_xlsxwriter PRIVATE orvanta_minizip)

foreach(library orvanta_minizip orvanta_xlsxwriter)
  # Other people's code: its warnings are not ours to fix. Made before
  # cmake/sanitizers.cmake adds its flags, it is built uninstrumented, as
  # Debian's shared library was.
  target_compile_options(${library} PRIVATE -w)
  set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_C_COMPILER_LAUNCHER)
    set_target_properties(${library} PROPERTIES C_COMPILER_LAUNCHER "${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
endforeach()
add_library(xlsxwriter::xlsxwriter ALIAS orvanta_xlsxwriter)
add_library(minizip::minizip ALIAS orvanta_minizip)
