# kestrel_library(<name> DEPS <targets...>)
#   One static library per subsystem folder, kestrel_<name>, from every source
#   below the folder that calls it. Include paths are rooted at the source tree,
#   so code includes "core/Ref.h", "scripting/jswrapper/v8/Object.h" and so on.
function(kestrel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT sources)
    return()  # a folder whose code has not arrived yet
  endif()
  add_library(kestrel_${name} STATIC ${sources})
  target_include_directories(kestrel_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(kestrel_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# A test that takes longer than this is stopped as hung. Code runs several
# times slower in the sanitizer build, so its tests get three times as long.
if(KESTREL_SANITIZE)
  set(kestrel_test_timeout 360)
else()
  set(kestrel_test_timeout 120)
endif()

# kestrel_test(<name> DEPS <targets...> [SERIAL <gtest filter>])
#   One GoogleTest binary per subsystem, <name>_tests, from every source of the
#   calling folder. Each test case becomes a CTest test, a process of its own,
#   listed when CTest runs. A test that sends input to a window or reads the
#   screen starts an X display of its own (tests/support/VirtualDisplay.h), so
#   every test runs beside the others.
function(kestrel_test name)
  cmake_parse_arguments(ARG "" "SERIAL" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^kestrel_" AND NOT TARGET ${dep})
      return()  # the library under test has no code yet
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name}_tests PRIVATE
    KESTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KESTREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # SERIAL names the tests (a gtest filter) that measure timing against the
  # wall clock, such as recordings of the audio output: they run alone, after
  # the others, so that the load of parallel tests cannot shift what they time.
  set(filter "*")
  if(ARG_SERIAL)
    set(filter "-${ARG_SERIAL}")
    gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${ARG_SERIAL}"
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      PROPERTIES LABELS ${name} TIMEOUT ${kestrel_test_timeout} RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "${filter}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS ${name} TIMEOUT ${kestrel_test_timeout})
endfunction()

# kestrel_benchmark(<name> SOURCES <files...> DEPS <targets...>)
function(kestrel_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KESTREL_BENCHMARKS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
endfunction()

# kestrel_add_subfolders()
#   Adds every subfolder of the calling folder that has a CMakeLists.txt.
function(kestrel_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# kestrel_fuzz_target(<name> SOURCES <files...> DEPS <targets...> CORPUS <folder>)
#   One libFuzzer target, built only with -DKESTREL_FUZZ=ON. Its name and seed
#   corpus (relative to the source tree) are listed in <build>/fuzz/targets.txt,
#   which tools/fuzz.sh runs through.
function(kestrel_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT KESTREL_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  file(RELATIVE_PATH corpus ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  set_property(GLOBAL APPEND PROPERTY KESTREL_FUZZ_TARGETS "${name} ${corpus}")
endfunction()
