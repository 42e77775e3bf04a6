# Windows: Qt's runtime (its DLLs and the platform plugin) is placed beside
# orvanta.exe after every build, so the program starts from bin/ and from a
# copy of that folder. vcpkg places its own DLLs there itself.
if(TARGET Qt6::windeployqt)
  set(ORVANTA_WINDEPLOYQT Qt6::windeployqt)
else()
  find_program(ORVANTA_WINDEPLOYQT windeployqt
    HINTS "${Qt6_DIR}/../../../tools/Qt6/bin" "${Qt6_DIR}/../../../bin")
endif()
if(ORVANTA_WINDEPLOYQT)
  add_custom_command(TARGET orvanta POST_BUILD
    COMMAND ${ORVANTA_WINDEPLOYQT} --no-translations --no-compiler-runtime $<TARGET_FILE:orvanta>
    COMMENT "Placing Qt's runtime beside orvanta.exe")
elseif(ORVANTA_WINDOWS_QT_DIR)
  # A cross-built Qt has no windeployqt: what it would place for orvanta.exe
  # is named here. The widgets' DLLs, the platform plugin, the native style
  # (Fusion and the plain Windows style are inside Qt6Widgets) and the image
  # formats beside the one built in (PNG).
  set(qt_runtime
    bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll
    plugins/platforms/qwindows.dll
    plugins/styles/qwindowsvistastyle.dll
    plugins/imageformats/qgif.dll plugins/imageformats/qico.dll plugins/imageformats/qjpeg.dll)
  set(placed "")
  foreach(file IN LISTS qt_runtime)
    string(REGEX REPLACE "^(bin|plugins)/" "" beside "${file}")
    set(source "${ORVANTA_WINDOWS_QT_DIR}/${file}")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "Qt for Windows in ${ORVANTA_WINDOWS_QT_DIR} lacks ${file}")
    endif()
    add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/bin/${beside}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${CMAKE_BINARY_DIR}/bin/${beside}"
      DEPENDS "${source}")
    list(APPEND placed "${CMAKE_BINARY_DIR}/bin/${beside}")
  endforeach()
  add_custom_target(qt_beside_orvanta ALL DEPENDS ${placed}
    COMMENT "Placing Qt's runtime beside orvanta.exe")
else()
  message(WARNING "windeployqt not found: run it on bin/orvanta.exe before starting the program")
endif()

# A portable copy as a ZIP archive (`cpack -C Release` in the build folder;
# scripts/windows_package.sh for the cross build, over the same rules): the
# two programs, TDLib where the build has it, the DLLs of the vcpkg libraries
# or the compiler's runtime, Qt's runtime, the Visual C++ runtime, and first
# steps in Russian. Unpacked anywhere it runs as it is; the working folder is
# where it is started from.
install(TARGETS orvanta loginkit RUNTIME DESTINATION .)
if(ORVANTA_REAL_TDJSON)
  install(FILES "${ORVANTA_REAL_TDJSON}" DESTINATION .)
endif()
install(DIRECTORY "${CMAKE_BINARY_DIR}/bin/" DESTINATION .
  FILES_MATCHING PATTERN "*.dll" PATTERN "tdjson.dll" EXCLUDE)
if(ORVANTA_WINDEPLOYQT)
  if(TARGET ${ORVANTA_WINDEPLOYQT})
    set(windeployqt_program "$<TARGET_FILE:${ORVANTA_WINDEPLOYQT}>")
  else()
    set(windeployqt_program "${ORVANTA_WINDEPLOYQT}")
  endif()
  install(CODE "execute_process(COMMAND \"${windeployqt_program}\" --no-translations
    --no-compiler-runtime \"\${CMAKE_INSTALL_PREFIX}/orvanta.exe\" COMMAND_ERROR_IS_FATAL ANY)")
endif()
install(FILES "${CMAKE_SOURCE_DIR}/packaging/windows/ПРОЧТИ.txt" DESTINATION .)
set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
include(InstallRequiredSystemLibraries)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Orvanta)
set(CPACK_PACKAGE_VENDOR Orvanta)
set(CPACK_PACKAGE_FILE_NAME "Orvanta-${PROJECT_VERSION}-windows-x64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
