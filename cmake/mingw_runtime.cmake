# mingw-w64: the compiler's runtime DLLs (libstdc++, libgcc, winpthread),
# which every program, the stand-in tdjson.dll and Qt share, placed beside
# the programs and the stand-in, so either folder runs as it is. Test
# programs elsewhere find them, and Qt's DLLs, through wine's search path.
set(ORVANTA_RUNTIME_DLLS "")
foreach(name IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
    OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll}" OR NOT EXISTS "${dll}")
    message(FATAL_ERROR "The compiler's runtime ${name} was not found")
  endif()
  get_filename_component(dll "${dll}" REALPATH)
  list(APPEND ORVANTA_RUNTIME_DLLS "${dll}")
endforeach()

set(ORVANTA_RUNTIME_DLL_DIRS "")
foreach(dll IN LISTS ORVANTA_RUNTIME_DLLS)
  get_filename_component(dir "${dll}" DIRECTORY)
  list(APPEND ORVANTA_RUNTIME_DLL_DIRS "${dir}")
endforeach()
if(ORVANTA_WINDOWS_QT_DIR)
  list(APPEND ORVANTA_RUNTIME_DLL_DIRS "${ORVANTA_WINDOWS_QT_DIR}/bin")
endif()
list(REMOVE_DUPLICATES ORVANTA_RUNTIME_DLL_DIRS)
# wine's PATH (WINEPATH, a test's environment): the root is drive Z:.
list(TRANSFORM ORVANTA_RUNTIME_DLL_DIRS PREPEND "Z:" OUTPUT_VARIABLE wine_dirs)
string(REPLACE ";" "\\;" ORVANTA_WINEPATH "${wine_dirs}")

set(placed "")
foreach(dir IN ITEMS "${CMAKE_BINARY_DIR}/bin" "${CMAKE_BINARY_DIR}/stand_in")
  foreach(dll IN LISTS ORVANTA_RUNTIME_DLLS)
    get_filename_component(name "${dll}" NAME)
    add_custom_command(OUTPUT "${dir}/${name}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${dll}" "${dir}/${name}"
      DEPENDS "${dll}")
    list(APPEND placed "${dir}/${name}")
  endforeach()
endforeach()
add_custom_target(runtime_beside_programs ALL DEPENDS ${placed}
  COMMENT "Placing the compiler's runtime DLLs beside the programs")
