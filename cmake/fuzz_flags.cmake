# What every libFuzzer project of the tests shares: the language, clang's flags and one executable
# per target. Included by each project's CMakeLists.txt after its project() line.
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
if(NOT PELVOR_SOURCE_DIR)
  message(FATAL_ERROR "PELVOR_SOURCE_DIR must name the checkout")
endif()

# libstdc++ 12 offers std::expected only to compilers that announce C++20 concepts in full;
# clang 16 implements what <expected> needs but still announces the older value.
add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined -Wno-builtin-macro-redefined -g -O1)
set(pelvor_fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

# A fuzz target from <name>.cpp in the current folder, linked with the library under test.
function(pelvor_fuzz_target name library)
  add_executable(${name} ${name}.cpp)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${pelvor_fuzz_sanitizers})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${pelvor_fuzz_sanitizers})
  target_link_libraries(${name} PRIVATE ${library})
endfunction()
