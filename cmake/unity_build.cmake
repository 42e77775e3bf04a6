# Unity builds of our libraries: a library's files compile a batch at a time
# as one translation unit. A cold build on two cores spent most of its time
# instantiating and optimising the same templates (nlohmann/json, the
# standard library, Qt) in file after file; batched, a library compiles in
# about half the time.
#
# CMake's own UNITY_BUILD names each file by its absolute path, so its
# batches differ between two clones and ccache reuses none of them in
# another clone. The batches here name each file by its path from the
# source root, which every target has among its include folders
# (orvanta_core's public one); CCACHE_BASEDIR does the rest.
#
# A file with compile definitions or options of its own is compiled alone,
# as are all files of a build without precompiled headers (the fuzzing
# build): there a file that lacks an include still fails.
#
#   orvanta_unity_build(<target>)   at the end of the folder that makes <target>

if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
  set(orvanta_unity_default OFF)
else()
  set(orvanta_unity_default ON)
endif()
option(ORVANTA_UNITY_BUILD "Compile our libraries' files in batches (unity build)"
  ${orvanta_unity_default})
set(ORVANTA_UNITY_BATCH_SIZE 8 CACHE STRING "Files compiled as one in a unity build")

function(orvanta_unity_build target)
  if(ORVANTA_UNITY_BUILD)
    # Once the folder has added every source of the target. A deferred
    # call reads its arguments when it runs: the name goes in as text now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL orvanta_unity_batches [[${target}]])")
  endif()
endfunction()

function(orvanta_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batches)
  set(batch "")
  set(in_batch 0)
  foreach(source IN LISTS sources)
    get_source_file_property(definitions "${source}" COMPILE_DEFINITIONS)
    get_source_file_property(options "${source}" COMPILE_OPTIONS)
    if(NOT source MATCHES "\\.cpp$" OR definitions OR options)
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE relative)
    string(APPEND batch "#include \"${relative}\"\n")
    set_source_files_properties("${source}" PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL ORVANTA_UNITY_BATCH_SIZE)
      list(APPEND batches "${batch}")
      set(batch "")
      set(in_batch 0)
    endif()
  endforeach()
  if(in_batch GREATER 0)
    list(APPEND batches "${batch}")
  endif()

  set(files)
  set(index 0)
  foreach(batch IN LISTS batches)
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/batch_${index}.cpp")
    # Rewritten only when it changes, so a new configure compiles nothing again.
    file(CONFIGURE OUTPUT "${file}" CONTENT "// Made by cmake/unity_build.cmake.\n${batch}" @ONLY)
    list(APPEND files "${file}")
    math(EXPR index "${index} + 1")
  endforeach()
  target_sources(${target} PRIVATE ${files})
endfunction()
