# Places TDLib's JSON library from the pinned npm package beside the programs.
# It is loaded at run time through the dynamic loader, never linked.
if(WIN32)
  set(ORVANTA_TDJSON_PACKAGE "${CMAKE_SOURCE_DIR}/node_modules/@prebuilt-tdlib/win32-x64")
  set(ORVANTA_TDJSON_NAME "tdjson.dll")
else()
  set(ORVANTA_TDJSON_PACKAGE "${CMAKE_SOURCE_DIR}/node_modules/@prebuilt-tdlib/linux-x64-glibc")
  set(ORVANTA_TDJSON_NAME "libtdjson.so")
endif()
set(ORVANTA_REAL_TDJSON "${ORVANTA_TDJSON_PACKAGE}/${ORVANTA_TDJSON_NAME}")
if(NOT EXISTS "${ORVANTA_REAL_TDJSON}")
  # A cross build for Windows tests its programs over the stand-in alone: no
  # Windows build of TDLib is served to this machine, and its package goes
  # without one (ПРОЧТИ.txt says where tdjson.dll belongs).
  if(ORVANTA_DESKTOP AND NOT CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "TDLib not found at ${ORVANTA_REAL_TDJSON}; run scripts/install_deps.sh")
  endif()
  message(STATUS "TDLib not found at ${ORVANTA_REAL_TDJSON}; building without it")
  set(ORVANTA_REAL_TDJSON "")
  add_custom_target(tdjson_beside_programs)
  return()
endif()
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/bin/${ORVANTA_TDJSON_NAME}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/bin"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${ORVANTA_REAL_TDJSON}" "${CMAKE_BINARY_DIR}/bin/${ORVANTA_TDJSON_NAME}"
  DEPENDS "${ORVANTA_REAL_TDJSON}"
  COMMENT "Placing ${ORVANTA_TDJSON_NAME} beside the programs")
add_custom_target(tdjson_beside_programs ALL DEPENDS "${CMAKE_BINARY_DIR}/bin/${ORVANTA_TDJSON_NAME}")
