# Sanitizer builds for the test stages (scripts/ci/sanitizer_stage.sh): every
# target, the stand-in libtdjson and the tests are instrumented alike.
#   -DORVANTA_SANITIZE=address,undefined   AddressSanitizer + UndefinedBehaviorSanitizer
#   -DORVANTA_SANITIZE=thread              ThreadSanitizer
set(ORVANTA_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
# Instrumented code runs slower; the tests' time limits grow by this factor.
set(ORVANTA_TEST_TIMEOUT_SCALE 1)
if(ORVANTA_SANITIZE)
  if(MSVC)
    message(FATAL_ERROR "ORVANTA_SANITIZE is for GCC and Clang")
  endif()
  set(sanitizer_flags -fsanitize=${ORVANTA_SANITIZE} -fno-omit-frame-pointer)
  if(ORVANTA_SANITIZE MATCHES "undefined")
    # A finding fails the test instead of scrolling past.
    list(APPEND sanitizer_flags -fno-sanitize-recover=all)
  endif()
  if(ORVANTA_SANITIZE MATCHES "address")
    # Bounds checks of the standard containers as well.
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
  endif()
  if(ORVANTA_SANITIZE MATCHES "thread")
    set(ORVANTA_TEST_TIMEOUT_SCALE 5)
  else()
    set(ORVANTA_TEST_TIMEOUT_SCALE 3)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis sees through the instrumentation poorly and warns of
    # uninitialised members deep inside the standard library (std::regex).
    list(APPEND sanitizer_flags -Wno-maybe-uninitialized)
  endif()
  add_compile_options(${sanitizer_flags})
  add_link_options(${sanitizer_flags})
  if(ORVANTA_SANITIZE MATCHES "address")
    # The leak suppressions travel inside every program, for those that
    # tests start with a clean environment.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp)
    file(STRINGS ${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp lsan_lines REGEX "^leak:")
    list(JOIN lsan_lines "\\n" ORVANTA_LSAN_SUPPRESSIONS)
    configure_file(${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan_defaults.cpp.in
      ${CMAKE_BINARY_DIR}/lsan_defaults.cpp @ONLY)
    add_library(orvanta_lsan_defaults OBJECT ${CMAKE_BINARY_DIR}/lsan_defaults.cpp)
    # Also linked into shared libraries (the stand-in TDLib).
    set_target_properties(orvanta_lsan_defaults PROPERTIES POSITION_INDEPENDENT_CODE ON)
    add_library(orvanta_lsan_exit OBJECT ${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan_exit.cpp)
    # Made before the project's flags: Clang's default language is older than
    # the std::string_view it uses.
    target_compile_features(orvanta_lsan_exit PRIVATE cxx_std_20)
    link_libraries(orvanta_lsan_defaults
      $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:orvanta_lsan_exit>)
  endif()
endif()

# libFuzzer's coverage hooks in every target; fuzz/ links the fuzzer itself.
if(ORVANTA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVANTA_FUZZ needs Clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
