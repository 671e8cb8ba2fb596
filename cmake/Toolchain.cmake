# Compiler launcher, linker and warning set shared by every target.
find_program(NS_CCACHE ccache)
if(NS_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${NS_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${NS_CCACHE})
endif()

find_program(NS_MOLD mold)
find_program(NS_LLD ld.lld)
if(NS_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(NS_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

option(NS_LINE_TABLES "Every target carries line tables only (-g1, after the build type's -g): backtraces and sanitizer reports keep functions, files and lines; a debugger sees no local variables" OFF)
if(NS_LINE_TABLES)
  add_compile_options(-g1)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-class-memaccess)
endif()

set(NS_SANITIZE "" CACHE STRING "Sanitizers to build with (for example address,undefined)")
if(NS_SANITIZE)
  add_compile_options(-fsanitize=${NS_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${NS_SANITIZE})
  add_compile_definitions(NS_SANITIZED=1)
endif()

# Fuzz targets need coverage feedback from the engine code they call, so a
# clang build with the fuzz targets instruments the engine libraries for
# libFuzzer (ns_module). The test programs in the same build are left out:
# they link the libraries without libFuzzer (the sanitizer runtime stands in
# for its hooks) and compile and run quicker uninstrumented.
set(NS_FUZZ_COVERAGE "")
if(NOVASPIRE_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(NS_FUZZ_COVERAGE -fsanitize=fuzzer-no-link)
endif()

find_package(Threads REQUIRED)
