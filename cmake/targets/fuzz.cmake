# libFuzzer targets for every parser of outside input: fuzz/<name>.cpp, seeds in
# fuzz/corpus/<name>/. Only in a tree of its own, configured with clang:
#   CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DAS_FUZZ=ON -DAS_TESTS=OFF
#   cmake --build build-fuzz --target fuzzers
# fuzz/run runs them.
if(NOT AS_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "AS_FUZZ needs clang (CXX=clang++-16)")
endif()

# The language flags are read when the directory has been processed, so these
# reach as_core and every other target above, not just the fuzzers.
#
# clang 16 implements conditionally trivial special members but still advertises
# the older concepts level, and libstdc++ 12 hides std::expected behind the newer
# one; raising the macro makes the header available.
set(_as_fuzz_flags "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
string(APPEND CMAKE_CXX_FLAGS " ${_as_fuzz_flags} -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L")
string(APPEND CMAKE_C_FLAGS " ${_as_fuzz_flags}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " -fsanitize=address,undefined")
# Line tables are all a finding's stack needs; full debug information doubles the
# tree's build time.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -gline-tables-only -DNDEBUG")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -gline-tables-only -DNDEBUG")

file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
add_custom_target(fuzzers)
foreach(src ${FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(fuzz_${name} ${src})
  target_link_libraries(fuzz_${name} PRIVATE as_core as_http_shared)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers fuzz_${name})
endforeach()

# clang (not g++) reports the repositories' context pointer, which nothing reads yet,
# as an unused private field; kept out of the warnings-as-errors build until that
# header drops or uses it.
set_property(SOURCE ${SRC}/as/plugin/api/repositories.cpp APPEND PROPERTY
  COMPILE_OPTIONS -Wno-unused-private-field)
