# 64-bit Windows with Debian's mingw-w64 cross compiler. The posix thread
# model is the one whose libstdc++ has std::thread. Programs and DLLs use the
# compiler's runtime DLLs, as the cross-built Qt does, so a process holds one
# C++ runtime (cmake/mingw_runtime.cmake places them beside the programs);
# wine runs the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVANTA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVANTA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANTA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANTA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVANTA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib (libz-mingw-w64-dev) linked in, not its DLL.
set(ZLIB_USE_STATIC_LIBS ON)

# Qt for Windows as scripts/windows_qt.sh builds it (the desktop program):
# its folder holds the target's packages, the host's Qt (/usr) its tools.
set(ORVANTA_WINDOWS_QT_DIR "" CACHE PATH "Qt cross-built for Windows (scripts/windows_qt.sh)")
if(ORVANTA_WINDOWS_QT_DIR)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ORVANTA_WINDOWS_QT_DIR})
  list(APPEND CMAKE_PREFIX_PATH ${ORVANTA_WINDOWS_QT_DIR})
  set(QT_HOST_PATH /usr CACHE PATH "")
endif()

# ctest runs every test program through wine.
find_program(ORVANTA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ORVANTA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANTA_WINE})
endif()

# Header-only nlohmann::json from Debian's package (cmake/mingw holds a
# package file that puts its headers alone on the include path).
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/../mingw/nlohmann_json CACHE PATH "")
