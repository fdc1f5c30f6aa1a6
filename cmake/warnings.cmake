# Our own targets get strict warnings; third-party headers come in as SYSTEM.
function(pelvor_strict target)
  # GCC 12 reports false positives in inlined standard-library code for these four; they stay
  # warnings, not errors.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    -Wno-error=restrict -Wno-error=stringop-overflow -Wno-error=array-bounds -Wno-error=maybe-uninitialized
    -Wno-restrict)
endfunction()

# Measure code is exact arithmetic: no contraction of a*b+c into fused operations.
function(pelvor_exact_math target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
  if(TARGET ${target}_plain)
    target_compile_options(${target}_plain PRIVATE -ffp-contract=off -fno-fast-math)
  endif()
endfunction()

# The kernels of the plain vector level (files named *_plain.cpp) are built for baseline x86-64
# alone, whatever the flags of the rest, in an object library of their own (<library>_plain)
# that goes into the library; a test disassembles it (PELVOR_PLAIN_KERNELS lists them all).
function(pelvor_plain_kernels library deps)
  get_target_property(sources ${library} SOURCES)
  set(plain ${sources})
  list(FILTER plain INCLUDE REGEX "_plain\\.cpp$")
  if(NOT plain)
    return()
  endif()
  list(FILTER sources EXCLUDE REGEX "_plain\\.cpp$")
  set_property(TARGET ${library} PROPERTY SOURCES ${sources})
  add_library(${library}_plain OBJECT ${plain})
  target_link_libraries(${library}_plain PRIVATE ${deps})
  get_target_property(dirs ${library} INCLUDE_DIRECTORIES)
  target_include_directories(${library}_plain PRIVATE ${dirs})
  target_compile_options(${library}_plain PRIVATE -march=x86-64)
  pelvor_strict(${library}_plain)
  target_sources(${library} PRIVATE $<TARGET_OBJECTS:${library}_plain>)
  set_property(GLOBAL APPEND PROPERTY PELVOR_PLAIN_KERNELS ${library}_plain)
endfunction()

# One library per subsystem folder: pelvor_library(name SOURCES ... DEPS ...)
# Each library sees its own headers ("name/...") and those of the libraries it links, and no
# others: its include folder holds one link, to src/name. An include of a library above it, or
# of one it does not depend on, does not compile.
function(pelvor_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(pelvor_${name} STATIC ${A_SOURCES})
  set(scope ${CMAKE_BINARY_DIR}/include_scopes/${name})
  file(MAKE_DIRECTORY ${scope})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${name} ${scope}/${name} SYMBOLIC)
  target_include_directories(pelvor_${name} PUBLIC ${scope})
  target_link_libraries(pelvor_${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  pelvor_strict(pelvor_${name})
  pelvor_plain_kernels(pelvor_${name} "${A_DEPS};${A_PRIVATE_DEPS}")
endfunction()

# One layer of a subsystem folder, as a library of its own made from every .cpp in it:
# pelvor_layer_library(name FOLDER photo/measure DEPS ... PRIVATE_DEPS ...)
# Its include folder holds the layer's headers alone, at their usual path: a link to the folder
# for a subfolder, and a link to each header for the subsystem's root (whose subfolders are layers
# of their own). A layer sees the layers it links and nothing above or beside them.
function(pelvor_layer_library name)
  cmake_parse_arguments(A "" "FOLDER" "DEPS;PRIVATE_DEPS" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/src/${A_FOLDER})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(pelvor_${name} STATIC ${sources})
  set(scope ${CMAKE_BINARY_DIR}/layer_scopes/${name})
  file(REMOVE_RECURSE ${scope})
  if(A_FOLDER MATCHES "/")
    get_filename_component(parent ${A_FOLDER} DIRECTORY)
    file(MAKE_DIRECTORY ${scope}/${parent})
    file(CREATE_LINK ${dir} ${scope}/${A_FOLDER} SYMBOLIC)
  else()
    file(MAKE_DIRECTORY ${scope}/${A_FOLDER})
    file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.hpp)
    foreach(header ${headers})
      get_filename_component(file_name ${header} NAME)
      file(CREATE_LINK ${header} ${scope}/${A_FOLDER}/${file_name} SYMBOLIC)
    endforeach()
  endif()
  target_include_directories(pelvor_${name} PUBLIC ${scope})
  target_link_libraries(pelvor_${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  pelvor_strict(pelvor_${name})
  pelvor_plain_kernels(pelvor_${name} "${A_DEPS};${A_PRIVATE_DEPS}")
endfunction()

# One GoogleTest executable per test folder: pelvor_test(name SOURCES ... DEPS ...)
function(pelvor_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  pelvor_strict(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "unit;${A_LABELS}"
    ENVIRONMENT "PELVOR_SHARED_DIR=${PELVOR_SHARED_DIR}")
endfunction()

# The tests of a test executable once more under each of these levels of vector units, as one
# CTest entry per level named "<level>:<executable>": the measures and the grouping give the same
# records whatever the processor. Each is one process (the executable's own run is the one
# discovered test by test), skipped on a processor whose own level is that one or narrower: it
# would only repeat the own run. That is decided as the test runs, on the processor running it.
function(pelvor_test_at_narrower_units name)
  foreach(level plain avx2)
    add_test(NAME ${level}:${name} COMMAND pelvor_at_vector_units ${level} $<TARGET_FILE:${name}>)
    # The longest entries of the suite: started first, so that the run does not end waiting on one.
    set_tests_properties(${level}:${name} PROPERTIES LABELS "unit" SKIP_RETURN_CODE 77 COST 100 TIMEOUT 900
      ENVIRONMENT "PELVOR_SHARED_DIR=${PELVOR_SHARED_DIR}")
  endforeach()
endfunction()

# A subsystem folder's library from every .cpp in it (and in the SUBDIRS named), so parallel
# work adds files without touching the list:
# pelvor_folder_library(name SUBDIRS ... DEPS ... PRIVATE_DEPS ...)
function(pelvor_folder_library name)
  cmake_parse_arguments(A "" "" "SUBDIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir ${A_SUBDIRS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  pelvor_library(${name} SOURCES ${sources} DEPS ${A_DEPS} PRIVATE_DEPS ${A_PRIVATE_DEPS})
endfunction()

# A test folder's executable from every *_test.cpp in it (and in the SUBDIRS named).
function(pelvor_folder_test name)
  cmake_parse_arguments(A "" "" "SUBDIRS;DEPS;LABELS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(dir ${A_SUBDIRS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  pelvor_test(${name} SOURCES ${sources} DEPS ${A_DEPS} LABELS ${A_LABELS})
endfunction()
