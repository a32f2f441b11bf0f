# Compiler settings shared by every target of ours, through one interface library.
# Nothing here touches the global CMAKE_CXX_FLAGS.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_library(tessaline_defaults INTERFACE)
target_compile_features(tessaline_defaults INTERFACE cxx_std_20)
target_include_directories(tessaline_defaults INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(tessaline_defaults INTERFACE
  -Wall -Wextra -Wpedantic
  # Double operations must run exactly in source order, so that every conversion gives the
  # same bytes everywhere: no fused multiply-add contraction, no fast-math.
  -ffp-contract=off)
if(TESSALINE_CI)
  target_compile_options(tessaline_defaults INTERFACE -Werror)
  # GCC 12 at -O3 reports std::string's own copies as overlapping or out of bounds (false
  # positives fixed in GCC 13): they stay warnings, so that a Release build with -Werror succeeds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(tessaline_defaults INTERFACE -Wno-error=restrict
                                                        -Wno-error=array-bounds)
  endif()
endif()
if(TESSALINE_SANITIZE STREQUAL "thread")
  # ThreadSanitizer, for the two threads of a conversion.
  target_compile_options(tessaline_defaults INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tessaline_defaults INTERFACE -fsanitize=thread)
elseif(TESSALINE_SANITIZE)
  target_compile_options(tessaline_defaults INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all
    -D_GLIBCXX_ASSERTIONS)
  target_link_options(tessaline_defaults INTERFACE -fsanitize=address,undefined)
endif()

if(TESSALINE_FUZZ)
  target_compile_options(tessaline_defaults INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  target_link_options(tessaline_defaults INTERFACE -fsanitize=address,undefined)
endif()

# tessaline_library(<name> [INNER_LOOPS] SOURCES ... DEPENDS ...): a core static library with the
# alias tessaline::<name>. INNER_LOOPS: a stage that runs for every frame of a conversion. Those are
# optimised at -O3 in every build but Debug (and the fuzzers'): it vectorises tracking's cost
# matrix and search (docs/performance.md gives what it gains). It changes no result:
# there is no fast-math and no contraction, and no reduction of doubles is re-ordered.
function(tessaline_library name)
  cmake_parse_arguments(ARG "INNER_LOOPS" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(tessaline_${name} STATIC ${ARG_SOURCES})
  add_library(tessaline::${name} ALIAS tessaline_${name})
  target_link_libraries(tessaline_${name} PUBLIC tessaline_defaults ${ARG_DEPENDS})
  if(ARG_INNER_LOOPS AND NOT TESSALINE_FUZZ)
    target_compile_options(tessaline_${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3>)
  endif()
endfunction()
