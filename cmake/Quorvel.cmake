# Build helpers shared by every folder.

if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(QV_CCACHE ccache)
  if(QV_CCACHE)
    set(qv_launcher ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${QV_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${qv_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${qv_launcher})
  endif()
endif()

# mold, the fastest linker Debian offers, when it is installed and the compiler accepts it.
find_program(QV_MOLD mold)
if(QV_MOLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=mold QV_LINKER_MOLD)
  if(QV_LINKER_MOLD)
    add_link_options(-fuse-ld=mold)
  endif()
endif()

set(QV_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# GCC collects its own garbage from a heap of a few megabytes on; letting the heap reach 1 GiB first
# saves 10-20 % of the CPU of a translation unit at the cost of compiler memory.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:--param=ggc-min-heapsize=1048576;--param=ggc-min-expand=100>")
endif()

if(QV_FUZZ)
  # Coverage and address checks for everything the fuzz targets link.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(qv_fuzz_all)
endif()

# Tests build faster without full optimisation and debug information, whatever the build type; their
# own PCH has the same flags.
set(QV_TEST_FLAGS -O0 -g0)

# QV_SANITIZE=address|thread (scripts/sanitize.sh): everything, tests included, under AddressSanitizer with
# UndefinedBehaviorSanitizer (out-of-range float-to-integer casts too), or under ThreadSanitizer. Line tables
# only (-g1), so reports name lines.
set(QV_SANITIZE "" CACHE STRING "Build under a sanitizer: address (with undefined) or thread")
if(QV_SANITIZE STREQUAL "address")
  set(qv_sanitize_flags -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow)
elseif(QV_SANITIZE STREQUAL "thread")
  set(qv_sanitize_flags -fsanitize=thread)
elseif(QV_SANITIZE)
  message(FATAL_ERROR "QV_SANITIZE is address or thread, not ${QV_SANITIZE}")
endif()
if(QV_SANITIZE)
  if(QV_FUZZ)
    message(FATAL_ERROR "QV_SANITIZE and QV_FUZZ are separate builds")
  endif()
  add_compile_options(${qv_sanitize_flags} -fno-omit-frame-pointer)
  add_link_options(${qv_sanitize_flags})
  set(QV_TEST_FLAGS -O0 -g1)
endif()

# Precompiled headers for the heavy third-party headers: one reused by every library and benchmark,
# one (with GoogleTest) reused by every test.
set(QV_PCH_HEADERS <string> <string_view> <vector> <map> <memory> <optional> <variant> <functional>
                   <algorithm> <cstdint> <nlohmann/json.hpp> <fmt/format.h>)

function(qv_setup_pch)
  file(WRITE ${CMAKE_BINARY_DIR}/qv_pch.cpp "")
  set(headers ${QV_PCH_HEADERS})
  add_library(qv_pch STATIC ${CMAKE_BINARY_DIR}/qv_pch.cpp)
  target_compile_options(qv_pch PRIVATE ${QV_WARNINGS})
  target_link_libraries(qv_pch PUBLIC nlohmann_json::nlohmann_json fmt::fmt)
  target_precompile_headers(qv_pch PRIVATE ${headers})
  if(NOT QV_FUZZ)
    add_library(qv_test_pch STATIC ${CMAKE_BINARY_DIR}/qv_pch.cpp)
    target_compile_options(qv_test_pch PRIVATE ${QV_WARNINGS} ${QV_TEST_FLAGS})
    target_link_libraries(qv_test_pch PUBLIC nlohmann_json::nlohmann_json fmt::fmt GTest::gtest)
    target_precompile_headers(qv_test_pch PRIVATE ${headers} <gtest/gtest.h>)
  endif()
endfunction()

# qv_library_pch(<name> HEADERS ... DEPS ...): a precompiled header for libraries whose units all include
# the same heavy project headers: the shared one's headers and these (<path below libs/>). A library
# takes it with PCH <name>. Worth it only where those headers cost each unit more than loading does.
function(qv_library_pch name)
  cmake_parse_arguments(A "" "" "HEADERS;DEPS" ${ARGN})
  add_library(${name} STATIC ${CMAKE_BINARY_DIR}/qv_pch.cpp)
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} nlohmann_json::nlohmann_json fmt::fmt)
  target_precompile_headers(${name} PRIVATE ${QV_PCH_HEADERS} ${A_HEADERS})
endfunction()

# The Marvex precompiled header: the builtin header alone, no third-party headers.
function(qv_setup_marvex_pch)
  if(TARGET marvex_pch)
    return()
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/marvex_pch.cpp "")
  add_library(marvex_pch STATIC ${CMAKE_BINARY_DIR}/marvex_pch.cpp)
  target_include_directories(marvex_pch PUBLIC ${PROJECT_SOURCE_DIR}/libs)
  target_compile_options(marvex_pch PRIVATE ${QV_WARNINGS})
  target_precompile_headers(marvex_pch PRIVATE <marvex/marvex-runtime/builtin.hpp>)
endfunction()

function(qv_use_pch target)
  target_link_libraries(${target} PRIVATE qv_pch)
  target_precompile_headers(${target} REUSE_FROM qv_pch)
endfunction()

# qv_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [OBJECT] [PCH <target> | NO_PCH])
# Headers are included by their path below libs/ (or app/src for the application). PCH reuses the
# precompiled header of that target instead of the third-party one; NO_PCH takes none, for libraries
# whose units include neither nlohmann-json nor fmt (loading the header would cost them more than
# it saves). A unit of another library can leave it out with the SKIP_PRECOMPILE_HEADERS property.
function(qv_library name)
  cmake_parse_arguments(A "OBJECT;NO_PCH" "PCH" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(A_OBJECT)
    add_library(${name} OBJECT ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/libs)
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  if(A_PCH)
    target_precompile_headers(${name} REUSE_FROM ${A_PCH})
  elseif(NOT A_NO_PCH)
    qv_use_pch(${name})
  endif()
endfunction()

# qv_unity_group(<target> <group> <source>...): compiles the sources (small units of one topic) as one
# unit, so that they load the precompiled header once. QV_UNITY_GROUPS=OFF compiles them one by one,
# which shows a unit that builds only beside its group.
option(QV_UNITY_GROUPS "Compile the small units of the application and course-core libraries in groups" ON)
function(qv_unity_group target group)
  if(NOT QV_UNITY_GROUPS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_source_files_properties(${ARGN} PROPERTIES UNITY_GROUP ${group})
endfunction()

# qv_test_pch(<name> HEADERS ... DEPS ...): a precompiled header for a group of tests, holding GoogleTest,
# the standard headers of the shared one, and the group's own support headers (declarations only: what
# they define is compiled once in a support library).
function(qv_test_pch name)
  if(QV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "HEADERS;DEPS" ${ARGN})
  add_library(${name} STATIC ${CMAKE_BINARY_DIR}/qv_pch.cpp)
  target_compile_options(${name} PRIVATE ${QV_WARNINGS} ${QV_TEST_FLAGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} fmt::fmt GTest::gtest)
  target_precompile_headers(${name} PRIVATE <string> <string_view> <vector> <map> <memory> <optional> <variant>
                            <functional> <algorithm> <cstdint> <fmt/format.h> <gtest/gtest.h> ${A_HEADERS})
endfunction()

# The target compiles with the precompiled header of `pch`, which may be defined further on (by a folder
# read later): then the reuse is set once every folder has been read.
function(qv_reuse_test_pch target pch)
  if(TARGET ${pch})
    target_precompile_headers(${target} REUSE_FROM ${pch})
  else()
    # A deferred call reads its arguments when it runs: they are written into it now.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
                                             CALL target_precompile_headers [[${target}]] REUSE_FROM [[${pch}]])")
  endif()
endfunction()

# qv_test_support(<name> SOURCES ... DEPS ... PCH <target>): a static library of test support, compiled
# once with the tests' flags and their precompiled header (one made by qv_test_pch, or qv_test_pch itself).
function(qv_test_support name)
  if(QV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "PCH" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/libs)
  target_compile_options(${name} PRIVATE ${QV_WARNINGS} ${QV_TEST_FLAGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} GTest::gtest PRIVATE ${A_PCH})
  qv_reuse_test_pch(${name} ${A_PCH})
endfunction()

# The label of the tests of the current folder: its group, libs/<group>/... or the top folder (app), so
# that `ctest -L marvex` runs the Marvex tests alone.
function(qv_test_label out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^libs/([^/]+).*" "\\1" group "${rel}")
  string(REGEX REPLACE "/.*" "" group "${group}")
  set(${out} ${group} PARENT_SCOPE)
endfunction()

# Test units compile in batches: most of a unit's time goes to loading the precompiled header and
# instantiating the same GoogleTest and value templates, which a batch does once (a quarter of the CPU).
# QV_UNITY_TESTS=OFF compiles them one by one, which shows a unit that builds only beside its batch.
# A unit whose file-local names clash with a neighbour's gets names (or a namespace) of its own; one
# whose behaviour depends on being alone sets SKIP_UNITY_BUILD_INCLUSION in its folder.
option(QV_UNITY_TESTS "Compile test units in batches" ON)
set(QV_UNITY_TEST_BATCH 8 CACHE STRING "Test units per batch")
function(qv_test_unity target)
  if(QV_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                               UNITY_BUILD_BATCH_SIZE ${QV_UNITY_TEST_BATCH})
  endif()
endfunction()

# qv_test(<name> SOURCES ... DEPS ... [PCH <target>] [TIMEOUT <seconds>]): a GoogleTest binary registered with
# CTest; PCH names a precompiled header made by qv_test_pch, here or in a folder read later (default: the
# shared one with GoogleTest and nlohmann-json); TIMEOUT limits each of its tests; COST (seconds) starts a
# long test first, before CTest has timings of its own, so that it does not run alone at the end.
function(qv_test name)
  if(QV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "PCH;TIMEOUT;COST" "SOURCES;DEPS" ${ARGN})
  if(NOT A_PCH)
    set(A_PCH qv_test_pch)
  endif()
  add_executable(${name} ${A_SOURCES})
  qv_test_unity(${name})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS} ${QV_TEST_FLAGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads
                                        ${A_PCH})
  qv_reuse_test_pch(${name} ${A_PCH})
  qv_test_label(label)
  set(properties ENVIRONMENT "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" LABELS ${label})
  if(A_TIMEOUT)
    list(APPEND properties TIMEOUT ${A_TIMEOUT})
  endif()
  if(A_COST)
    list(APPEND properties COST ${A_COST})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()

# qv_e2e_lane_xvfb_args(<lane> <out>): xvfb-run's arguments for a test of the real window in lane 1 or 2. The
# window's tests run one at a time in each lane (RESOURCE_LOCK qv_e2e_window_<lane>); xvfb-run -a takes the
# first display number it sees free, which two servers starting at once can both take, so each lane looks
# from a range of its own.
function(qv_e2e_lane_xvfb_args lane out)
  math(EXPR first "${lane} * 100")
  set(${out} -a -n ${first} PARENT_SCOPE)
endfunction()

# qv_fuzz(<name> SOURCES ... DEPS ... [SECONDS n]): a libFuzzer target over the seed corpus in
# fuzz_seeds/<name>. With QV_FUZZ=ON (scripts/fuzz.sh) it is built under sanitizers and CTest fuzzes it
# for a bounded time: its SECONDS, or the cache entry QV_FUZZ_SECONDS for every target. The test build
# instead replays the seeds once through the same entry point, as the plain test <name>_seeds.
function(qv_fuzz name)
  cmake_parse_arguments(A "" "SECONDS" "SOURCES;DEPS" ${ARGN})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_seeds/${name})
  if(NOT EXISTS ${seeds})
    set(seeds "")
  endif()
  if(NOT QV_FUZZ)
    add_executable(${name}_replay ${A_SOURCES})
    target_compile_options(${name}_replay PRIVATE ${QV_WARNINGS} ${QV_TEST_FLAGS})
    target_link_libraries(${name}_replay PRIVATE ${A_DEPS} qv_seed_replay qv_test_pch)
    target_precompile_headers(${name}_replay REUSE_FROM qv_test_pch)
    add_test(NAME ${name}_seeds COMMAND ${name}_replay ${seeds})
    qv_test_label(label)
    set_tests_properties(${name}_seeds PROPERTIES LABELS ${label})
    return()
  endif()
  if(NOT A_SECONDS)
    set(A_SECONDS 20)
  endif()
  if(QV_FUZZ_SECONDS)
    set(A_SECONDS ${QV_FUZZ_SECONDS})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(qv_fuzz_all ${name})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${A_SECONDS} -rss_limit_mb=2048 -timeout=10 ${corpus} ${seeds})
endfunction()

# qv_bench(<name> SOURCES ... DEPS ...): a Google Benchmark binary (not run by the tests), part of the
# target qv_bench_all.
function(qv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT TARGET qv_bench_all)
    add_custom_target(qv_bench_all)
  endif()
  add_dependencies(qv_bench_all ${name})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
  qv_use_pch(${name})
endfunction()
