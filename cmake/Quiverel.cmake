# Shared build helpers: every subsystem declares its libraries, tests and
# fuzz targets through these so that warnings, sanitizers and labels stay
# the same everywhere.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

set(QL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wconversion -Wno-sign-conversion)
if(QL_WERROR)
  list(APPEND QL_WARNINGS -Werror)
endif()

if(QL_SANITIZE)
  add_compile_options(-fsanitize=${QL_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QL_SANITIZE})
endif()
if(QL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QL_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# ql_library(name SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
function(ql_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_DEPS})
endfunction()

# ql_test(name SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s])
# Unit and integration tests are GoogleTest programs discovered by CTest.
# The fuzz build defines them too: built with its address and
# undefined-behaviour sanitizers (without the fuzzer's main), they are the
# sanitizer run of the suites CI chooses, sharing that build's objects.
function(ql_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${QL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
                       DISCOVERY_TIMEOUT 60)
endfunction()

# ql_fuzz(name SOURCE file [DEPS ...] [RUNS n])
# Built only with QL_FUZZ; registered as a short CTest run under the label
# "fuzz". A longer run: build-fuzz/fuzz/<name> -max_total_time=600
function(ql_fuzz name)
  cmake_parse_arguments(A "" "SOURCE;RUNS" "DEPS" ${ARGN})
  if(NOT QL_FUZZ)
    return()
  endif()
  if(NOT A_RUNS)
    set(A_RUNS 20000)
  endif()
  add_executable(${name} ${A_SOURCE})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY QL_FUZZ_TARGETS ${name})
  add_test(NAME fuzz.${name} COMMAND ${name} -runs=${A_RUNS} -rss_limit_mb=2048)
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# Add every immediate subfolder that has its own CMakeLists.txt.
function(ql_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
