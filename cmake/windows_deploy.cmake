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
else()
  message(WARNING "windeployqt not found: run it on bin/orvanta.exe before starting the program")
endif()
