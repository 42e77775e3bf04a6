# Precompiled headers. Most of a cold build's compile seconds went to parsing
# the same headers in every translation unit: the standard library,
# nlohmann/json, GoogleTest and Qt. Each is now parsed once per build and
# group of targets whose flags agree:
#   orvanta_core          the libraries and loginkit (the standard library and nlohmann/json)
#   orvanta_app           the window's library (the same and Qt Widgets)
#   tdjson_stand_in       the stand-in (a shared library, optimised: flags of its own)
#   orvanta_gtest_headers the GoogleTest programs (the same and GoogleTest)
#   orvanta_qtest_headers the Qt Test programs (the same and Qt Widgets)
# Only headers that are not ours go in, so no header of ours is read ahead of
# what a file includes itself. A file must still include what it uses: the
# fuzzing build (Clang) compiles the libraries it needs without precompiled
# headers (-DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON), which a missing include fails.
#
# No precompiled header is compiled with a path of the build in a definition
# (tests/CMakeLists.txt): ccache would find it different in every clone and
# reuse nothing compiled over it.
#
# A precompiled header is used only where the compiler accepts it for the
# flags of the file at hand, else the header is parsed again in silence:
# CMake compiles with -Winvalid-pch, which makes that a warning, and so an
# error in CI, so a group whose flags drift apart is seen rather than slowly
# paid for.

set(ORVANTA_PCH_STANDARD
  <algorithm> <array> <atomic> <charconv> <chrono> <condition_variable> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <deque> <exception> <filesystem> <fstream> <functional>
  <iostream> <iterator> <limits> <map> <memory> <mutex> <optional> <set> <span> <sstream>
  <stdexcept> <stop_token> <string> <string_view> <system_error> <thread> <unordered_map>
  <unordered_set> <utility> <vector>
  <nlohmann/json.hpp>)
set(ORVANTA_PCH_WIDGETS
  <QApplication> <QBoxLayout> <QCheckBox> <QClipboard> <QCoreApplication> <QDialog> <QFont>
  <QFontMetrics> <QGroupBox> <QKeyEvent> <QLabel> <QLineEdit> <QMainWindow> <QMessageBox>
  <QObject> <QPlainTextEdit> <QPointer> <QProgressBar> <QPushButton> <QString> <QStyle>
  <QTimer> <QWidget>)
set(ORVANTA_PCH_GTEST <gtest/gtest.h>)

# ccache and precompiled headers: ccache cannot see which macros a
# precompiled header defines, nor whether it uses __DATE__ or __TIME__, and
# it stops trusting its direct mode for headers newer than the compilation
# (every precompiled header of a fresh build folder is). The sloppiness below
# lets it cache such files; none of our headers or theirs changes during a
# build, and none of our code reads the build's date or time.
if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
  list(GET CMAKE_CXX_COMPILER_LAUNCHER 0 orvanta_launcher)
  get_filename_component(orvanta_launcher "${orvanta_launcher}" NAME)
  if(orvanta_launcher STREQUAL "ccache")
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endif()
