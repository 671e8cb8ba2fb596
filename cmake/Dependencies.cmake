# Every library the build needs, checked when configuring: a missing one stops
# the configure at once, naming the Debian package that provides it, instead
# of failing later in a compile or link.

macro(ns_missing what package)
  message(FATAL_ERROR
    "${what} not found. Install the Debian package '${package}' "
    "(apt-get install ${package}), or run scripts/setup.sh, which installs "
    "every package the build needs.")
endmacro()

find_package(PkgConfig QUIET)
if(NOT PKG_CONFIG_FOUND)
  ns_missing("pkg-config" pkgconf)
endif()

# ns_require_pkg(<prefix> <pkg-config module> <Debian package>): the module as
# the imported target PkgConfig::<prefix>.
macro(ns_require_pkg prefix module package)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${prefix}_FOUND)
    ns_missing("Library '${module}'" ${package})
  endif()
endmacro()

ns_require_pkg(NS_ZLIB zlib zlib1g-dev)
ns_require_pkg(NS_LZF liblzf liblzf-dev)
ns_require_pkg(NS_SDL2 sdl2 libsdl2-dev)
ns_require_pkg(NS_DW libdw libdw-dev)
# The stack walker loads libunwind at run time; the build needs its header.
ns_require_pkg(NS_UNWIND libunwind libunwind-dev)

# Image plug-ins and the texture cooker.
ns_require_pkg(NS_JPEG libjpeg libjpeg-dev)
ns_require_pkg(NS_PNG libpng libpng-dev)
ns_require_pkg(NS_SQUISH libsquish libsquish-dev)
# Debian's libsquish.pc has an empty prefix ("-I/include"); the header sits
# in the system include folder.
if(TARGET PkgConfig::NS_SQUISH)
  set_property(TARGET PkgConfig::NS_SQUISH PROPERTY INTERFACE_INCLUDE_DIRECTORIES "")
endif()
# The shader cooker checks every variant it writes.
ns_require_pkg(NS_GLSLANG glslang glslang-dev)
# The physics layer's backend (single precision; bullet-float64 is never used).
ns_require_pkg(NS_BULLET bullet libbullet-dev)
# Ciphers of stored and uploaded data.
ns_require_pkg(NS_CRYPTO libcrypto libssl-dev)

find_package(Freetype QUIET)
if(NOT Freetype_FOUND)
  ns_missing("FreeType" libfreetype-dev)
endif()

if(NOVASPIRE_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    ns_missing("GoogleTest" libgtest-dev)
  endif()
  if(NOT TARGET GTest::gmock)
    ns_missing("GoogleMock" libgmock-dev)
  endif()
endif()

if(NOVASPIRE_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    ns_missing("Google Benchmark" libbenchmark-dev)
  endif()
  # Optional: the allocator bench compares the engine heap with mimalloc
  # (libmimalloc-dev) when it is installed, and leaves those rows out otherwise.
  find_library(NS_MIMALLOC_LIBRARY NAMES mimalloc)
  if(NOT NS_MIMALLOC_LIBRARY)
    message(STATUS "mimalloc not found (libmimalloc-dev): the allocator bench skips its rows")
  endif()
endif()
