# Builds a folder's libFuzzer project with clang++-16 and runs each of its targets briefly as a
# test, from the seed corpus committed beside it (copied first: a run adds to its corpus):
#   pelvor_fuzz_tests(PROJECT name SOURCE_DIR dir TARGETS a b:10 ... [SECONDS 20])
# A target named with ":N" runs N seconds, the others SECONDS. Seeds for target `a` are in
# <dir>/seeds/a. The README describes longer runs.
find_program(PELVOR_FUZZ_CXX NAMES clang++-16)

function(pelvor_fuzz_tests)
  cmake_parse_arguments(A "" "PROJECT;SOURCE_DIR;SECONDS" "TARGETS" ${ARGN})
  if(NOT PELVOR_FUZZ_CXX)
    message(WARNING "clang++-16 not found: the ${A_PROJECT} fuzzers are not built")
    return()
  endif()
  if(NOT A_SECONDS)
    set(A_SECONDS 20)
  endif()
  include(ExternalProject)
  set(dir ${CMAKE_BINARY_DIR}/${A_PROJECT})
  ExternalProject_Add(${A_PROJECT}
    SOURCE_DIR ${A_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${PELVOR_FUZZ_CXX} -DPELVOR_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  foreach(entry ${A_TARGETS})
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 fuzzer)
    set(seconds ${A_SECONDS})
    list(LENGTH parts n)
    if(n GREATER 1)
      list(GET parts 1 seconds)
    endif()
    add_test(NAME ${fuzzer}_short
      COMMAND sh -c "rm -rf corpus-${fuzzer} && cp -r '${A_SOURCE_DIR}/seeds/${fuzzer}' corpus-${fuzzer} && ./${fuzzer} -max_total_time=${seconds} -timeout=10 -rss_limit_mb=2048 corpus-${fuzzer}"
      WORKING_DIRECTORY ${dir})
    set_tests_properties(${fuzzer}_short PROPERTIES LABELS "fuzz" TIMEOUT 120 COST 30
      ENVIRONMENT "ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer")
  endforeach()
endfunction()
