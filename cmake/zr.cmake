# Shared build conventions of the project.

set(ZR_WARNINGS -Wall -Wextra)

if(ZR_SANITIZE)
  add_compile_options(-fsanitize=${ZR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZR_SANITIZE})
endif()

# The sanitizer and fuzz trees link about a thousand executables. A report
# needs only functions, files and lines, so those trees keep the line tables
# alone, compressed: full debug information took them past 10 GB of disk.
if(ZR_SANITIZE OR ZR_BUILD_FUZZ)
  add_compile_options(-g1 -gz)
  add_link_options(-gz)
endif()

if(ZR_BUILD_FUZZ)
  # Everything is instrumented for coverage; only fuzz targets link the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage-ignore.txt)
  add_link_options(-fsanitize=address,undefined)
endif()

# Shared objects must resolve every symbol at link time, except in the fuzz
# tree, where the sanitizer runtime only comes with the fuzzing executable.
if(ZR_BUILD_FUZZ)
  set(ZR_SO_LINK_OPTIONS -Wl,--exclude-libs,ALL)
else()
  set(ZR_SO_LINK_OPTIONS -Wl,--no-undefined -Wl,--exclude-libs,ALL)
endif()

# Warnings for our own code only (not for third-party headers).
function(zr_warnings target)
  target_compile_options(${target} PRIVATE ${ZR_WARNINGS})
endfunction()

# GCC 12 at -O2 reports bounds, overlap, size and uninitialised-read warnings from
# inside libstdc++'s own string and vector code once it is inlined into test
# bodies that build many small containers (vector inserts of initialiser
# lists, string appends in loops), about accesses the containers never make.
# The tests and benchmarks drop those checks on GCC 12 only; the shipped
# libraries keep them.
set(ZR_TEST_WARNINGS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(ZR_TEST_WARNINGS -Wno-array-bounds -Wno-restrict -Wno-stringop-overread -Wno-stringop-overflow
    -Wno-maybe-uninitialized)
endif()

# zr_component(<name> SOURCES ... [LIBS ...] [INCLUDES ...] [DEFINES ...])
# A static, position-independent building block that deliverables and tests link.
function(zr_component name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES;DEFINES" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${A_INCLUDES})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  if(A_DEFINES)
    target_compile_definitions(${name} PUBLIC ${A_DEFINES})
  endif()
  zr_warnings(${name})
endfunction()

# zr_shared(<name> SOURCES ... LIBS ... [DEFINES ...])  -> out/lib<name>.so
function(zr_shared name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(A_DEFINES)
    target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  endif()
  target_link_options(${name} PRIVATE ${ZR_SO_LINK_OPTIONS})
  zr_warnings(${name})
endfunction()

# zr_plugin(<name> ...) -> out/<name>.so, a loadable module without the lib prefix.
function(zr_plugin name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(A_DEFINES)
    target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  endif()
  target_link_options(${name} PRIVATE ${ZR_SO_LINK_OPTIONS})
  zr_warnings(${name})
endfunction()

# zr_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
# A GoogleTest program registered with CTest. Label "threaded" marks suites that
# the ThreadSanitizer run also executes.
function(zr_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  # The ThreadSanitizer tree builds only the suites of threaded code.
  if(ZR_SANITIZE STREQUAL "thread" AND NOT "threaded" IN_LIST A_LABELS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ZR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZR_OUT_DIR="${ZR_OUT_DIR}")
  zr_warnings(${name})
  target_compile_options(${name} PRIVATE ${ZR_TEST_WARNINGS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${A_LABELS}")
  add_dependencies(zr_all_tests ${name})
endfunction()

# zr_bench(<name> SOURCES ... [LIBS ...])
function(zr_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  zr_warnings(${name})
  target_compile_options(${name} PRIVATE ${ZR_TEST_WARNINGS})
endfunction()

# zr_fuzzer(<name> SOURCES ... [LIBS ...])  -> build/fuzz/<name>, registered in the
# custom target "fuzzers" so the test command can build them all at once.
function(zr_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  zr_warnings(${name})
  add_dependencies(fuzzers ${name})
endfunction()

find_package(Threads REQUIRED)
add_custom_target(zr_all_tests)
if((ZR_BUILD_TESTS OR ZR_BUILD_BENCH) AND NOT ZR_BUILD_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(ZR_BUILD_BENCH AND NOT ZR_BUILD_FUZZ)
  find_package(benchmark REQUIRED)
endif()
