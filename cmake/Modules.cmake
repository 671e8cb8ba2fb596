# ns_module(<Name> DIRS <dir>... [DEPS <lib>...] [LIBS <system lib>...])
# One static library per engine module. Sources are every .cpp below the
# listed folders (relative to Code/), so adding a file needs no edit here.
function(ns_module name)
  cmake_parse_arguments(M "" "" "DIRS;DEPS;LIBS;EXCLUDE" ${ARGN})
  set(srcs "")
  foreach(d IN LISTS M_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${CMAKE_SOURCE_DIR}/Code/${d}/*.cpp" "${CMAKE_SOURCE_DIR}/Code/${d}/*.c")
    list(APPEND srcs ${found})
  endforeach()
  foreach(x IN LISTS M_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${x}")
  endforeach()
  if(NOT srcs)
    set(stub "${CMAKE_BINARY_DIR}/ns_empty_${name}.cpp")
    file(WRITE "${stub}" "// module ${name} has no sources yet\n")
    set(srcs "${stub}")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/Code")
  target_link_libraries(${name} PUBLIC ${M_DEPS} ${M_LIBS} Threads::Threads)
endfunction()

# ns_tests(<Name> DIR <tests subfolder> DEPS <libs>...)
# One GoogleTest executable per test folder; each case is its own CTest test.
function(ns_tests name)
  cmake_parse_arguments(T "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${T_DIR}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "EGL_PLATFORM=surfaceless;SDL_VIDEODRIVER=dummy;ALSOFT_DRIVERS=null"
                       DISCOVERY_TIMEOUT 60)
endfunction()
