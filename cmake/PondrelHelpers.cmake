# Warnings and sanitizers apply to our own targets only.
add_library(pondrel_build_flags INTERFACE)
target_compile_options(pondrel_build_flags INTERFACE -Wall -Wextra)
if(PONDREL_SANITIZE)
  target_compile_options(pondrel_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(pondrel_build_flags INTERFACE -fsanitize=address,undefined)
endif()
if(PONDREL_FUZZ)
  target_compile_options(pondrel_build_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()

# mold (or else lld) links a test binary in a fraction of GNU ld's time; the
# test binaries and their gtest discovery are a large part of a clean build.
include(CheckLinkerFlag)
foreach(linker IN ITEMS mold lld)
  check_linker_flag(CXX -fuse-ld=${linker} PONDREL_HAS_LINKER_${linker})
  if(PONDREL_HAS_LINKER_${linker})
    add_link_options(-fuse-ld=${linker})
    break()
  endif()
endforeach()

function(pondrel_add_subdirectories parent)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${parent}
       ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/${child}/CMakeLists.txt)
      add_subdirectory(${parent}/${child})
    endif()
  endforeach()
endfunction()

# Library sources compile eight to a unit, like the tests (see pondrel_test):
# most of a source's time goes to parsing the standard library, Asio and fmt,
# which a unit does once. Eight roughly halves the libraries' compile time
# while a touched file still rebuilds only its own unit; 0 makes the whole
# library one unit. File-local names (each file's logger, its helpers) must
# therefore be unique within a library.
set(PONDREL_SRC_UNITY_BATCH 8 CACHE STRING "Library sources per unity unit (0: the whole library)")

# pondrel_module(NAME SOURCES ... DEPS ...): library pondrel_<NAME>, include root src/.
function(pondrel_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(pondrel_${name} STATIC ${M_SOURCES})
  set_target_properties(pondrel_${name} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${PONDREL_SRC_UNITY_BATCH})
  target_include_directories(pondrel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(pondrel_${name} PUBLIC ${M_DEPS} PRIVATE pondrel_build_flags)
endfunction()

# pondrel_program(NAME SOURCES ... DEPS ...): an executable under apps/.
function(pondrel_program name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${M_SOURCES})
  target_link_libraries(${name} PRIVATE ${M_DEPS} pondrel_build_flags)
endfunction()

set(PONDREL_TEST_UNITY_BATCH 4 CACHE STRING "Test sources per unity unit (0: the whole test program)")

# Where a test finds the build and source trees.
function(pondrel_test_definitions target)
  target_compile_definitions(${target} PRIVATE
    PONDREL_BINARY_DIR="${PROJECT_BINARY_DIR}" PONDREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# pondrel_test(NAME SOURCES ... DEPS ... [LABELS ...] [UNJOINED_THREADS]): one
# GoogleTest binary; every case becomes its own CTest test so ctest -j spreads
# them over cores. UNJOINED_THREADS: the code under test leaves threads
# running, so the program ends without static destructors, as the core does.
function(pondrel_test name)
  cmake_parse_arguments(M "UNJOINED_THREADS" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(M_UNJOINED_THREADS)
    add_executable(${name} ${M_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/exit_main.cpp)
    set(gtest_main_lib "")
  else()
    add_executable(${name} ${M_SOURCES})
    set(gtest_main_lib GTest::gtest_main)
  endif()
  # Test sources are compiled four to a unit: they share heavy headers and
  # instantiate the same templates, so this takes about a third off building
  # them. A test's file-local helpers must therefore not share a name with
  # another test file's in the same program (the compiler says so at once);
  # helpers that several files need live in a shared test header.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PONDREL_TEST_UNITY_BATCH})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${M_DEPS} GTest::gtest GTest::gmock ${gtest_main_lib}
                        pondrel_build_flags)
  pondrel_test_definitions(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${M_LABELS}")
  # Tests labelled "sanitize" are also built and run in the sanitizer tree.
  if("sanitize" IN_LIST M_LABELS)
    add_dependencies(sanitize_tests ${name})
  endif()
endfunction()

# pondrel_bench(NAME SOURCES ... DEPS ...): one Google Benchmark binary. It
# may use the tests' support kit (the simulated desk, screens).
function(pondrel_bench name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${M_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${M_DEPS} benchmark::benchmark pondrel_build_flags)
  target_compile_definitions(${name} PRIVATE PONDREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# pondrel_fuzzer(NAME SOURCES ... DEPS ...): a libFuzzer target (clang only).
function(pondrel_fuzzer name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${M_SOURCES})
  target_link_libraries(${name} PRIVATE ${M_DEPS} pondrel_build_flags)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${name})
endfunction()

add_custom_target(sanitize_tests)
add_custom_target(fuzz_targets)
