# Fails when a program or library we build for Windows has a thread_local
# object with a destructor. With mingw-w64's emulated thread-local storage
# such an object is destroyed after the thread's storage has been freed, which
# corrupts the heap at the end of every thread that used it (README,
# «Building on Windows»). A module with one registers its destructor through
# __cxa_thread_atexit; no module of ours may name it.
#   cmake -DNM=<nm> -DFOLDERS=<folder|...> -DOTHERS=<file names not ours, |-separated> -P <this file>
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" FOLDERS "${FOLDERS}")
string(REPLACE "|" ";" OTHERS "${OTHERS}")
set(found "")
set(checked 0)
foreach(folder IN LISTS FOLDERS)
  file(GLOB modules "${folder}/*.exe" "${folder}/*.dll")
  foreach(module IN LISTS modules)
    get_filename_component(name "${module}" NAME)
    if(name IN_LIST OTHERS OR name MATCHES "^Qt6")
      continue()
    endif()
    execute_process(COMMAND "${NM}" "${module}" OUTPUT_VARIABLE symbols
      RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${NM} could not read ${module}")
    endif()
    math(EXPR checked "${checked} + 1")
    if(symbols MATCHES "__cxa_thread_atexit")
      list(APPEND found "${module}")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no module found in ${FOLDERS}")
endif()
if(found)
  list(JOIN found "\n  " list)
  message(FATAL_ERROR "thread_local objects with destructors in:\n  ${list}")
endif()
message(STATUS "${checked} modules, none with a thread_local destructor")
