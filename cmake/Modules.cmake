option(NS_UNITY "Unity build of the engine libraries (sources compiled in batches)" OFF)
set(NS_TEST_UNITY "0" CACHE STRING "Test programs compile their test files together, this many per compiler run (0: each file on its own; all: a program's files in one run; CTest still runs every file's cases as its own test)")
option(NS_TEST_LINE_TABLES "Test programs carry line tables only (-g1): every backtrace and sanitizer report still names functions, files and lines; no local variables for a debugger" OFF)

# gcc warns of a class that uses the anonymous namespace when it is defined
# in a file another file includes, as each source of a unity batch is; the
# warning only holds for headers, so unity targets leave it out.
function(ns_quiet_unity_linkage target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# ns_module(<name> [DIRS <dir>...] [DEPS <lib>...] [LIBS <system lib>...])
# One static library per engine module. A module is named after its folder
# below Code/, "/" written as "_" (script_machine is Code/script/machine);
# DIRS is only for a module made of several folders (App). Sources are every
# .cpp below the folders, less those of modules declared before it in a folder
# below (declare a nested module first), so adding a file needs no edit here.
# The names, in declaration order, are the global property NS_MODULES: the
# module registration table carries the same names (tests/CMakeLists.txt
# checks it).
function(ns_module name)
  cmake_parse_arguments(M "" "" "DIRS;DEPS;LIBS" ${ARGN})
  if(NOT M_DIRS)
    string(REPLACE "_" "/" M_DIRS "${name}")
  endif()
  get_property(nested GLOBAL PROPERTY NS_MODULE_DIRS)
  set(srcs "")
  foreach(d IN LISTS M_DIRS)
    if(NOT IS_DIRECTORY "${CMAKE_SOURCE_DIR}/Code/${d}")
      message(FATAL_ERROR "ns_module(${name}): no folder Code/${d}")
    endif()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${CMAKE_SOURCE_DIR}/Code/${d}/*.cpp" "${CMAKE_SOURCE_DIR}/Code/${d}/*.c")
    foreach(n IN LISTS nested)
      if(n MATCHES "^${d}/")
        list(FILTER found EXCLUDE REGEX "/Code/${n}/")
      endif()
    endforeach()
    list(APPEND srcs ${found})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY NS_MODULES "${name}")
  set_property(GLOBAL APPEND PROPERTY NS_MODULE_DIRS ${M_DIRS})
  if(NOT srcs)
    # A module that is only interfaces so far: nothing to compile.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}/Code")
    target_link_libraries(${name} INTERFACE ${M_DEPS} ${M_LIBS} Threads::Threads)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/Code")
  target_link_libraries(${name} PUBLIC ${M_DEPS} ${M_LIBS} Threads::Threads)
  if(NS_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
    ns_quiet_unity_linkage(${name})
  endif()
  if(NS_FUZZ_COVERAGE)
    target_compile_options(${name} PRIVATE ${NS_FUZZ_COVERAGE})
  endif()
endfunction()

# Settings every test program shares: tests compile at -Og (quick to build,
# still debuggable; the engine libraries keep the build type's optimisation),
# include from tests/ and Code/, and know where the repository's content and
# the program are (NS_SOURCE_DIR, NS_PROGRAM) wherever the build folder is.
function(ns_test_setup)
  # Python runs the test discovery and some tests. A version manager's shim
  # found on PATH picks the interpreter anew at every start (seconds under
  # load), so the tests run the interpreter it stands for (NS_PYTHON).
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import sys; print(sys.executable)"
                  OUTPUT_VARIABLE python OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT EXISTS "${python}")
    set(python "${Python3_EXECUTABLE}")
  endif()
  set(NS_PYTHON "${python}" CACHE INTERNAL "Python interpreter the tests run")
  add_library(ns_test_options INTERFACE)
  target_compile_options(ns_test_options INTERFACE -Og -Winvalid-pch)
  if(NS_TEST_LINE_TABLES)
    # A cold build (CI) spends most of its time on the tests; full debug info
    # costs about a quarter of their compile time and most of their link input.
    target_compile_options(ns_test_options INTERFACE -g1)
  endif()
  target_include_directories(ns_test_options INTERFACE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/Code")
  target_compile_definitions(ns_test_options INTERFACE
    NS_SOURCE_DIR="${PROJECT_SOURCE_DIR}" NS_PROGRAM="$<TARGET_FILE:novaspire>")
  target_link_libraries(ns_test_options INTERFACE GTest::gtest GTest::gmock GTest::gtest_main)
  # One precompiled header for every test program: GoogleTest and the core
  # headers every test may include.
  set(stub "${CMAKE_BINARY_DIR}/ns_test_pch.cpp")
  file(WRITE "${stub}" "// holds the tests' precompiled header\n")
  add_library(ns_test_pch OBJECT "${stub}")
  target_link_libraries(ns_test_pch PRIVATE ns_test_options)
  target_precompile_headers(ns_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> "${PROJECT_SOURCE_DIR}/Code/Base/Types.h"
    "${PROJECT_SOURCE_DIR}/Code/Base/String.h" "${PROJECT_SOURCE_DIR}/Code/Base/Array.h")
endfunction()

# ns_tests(<folder> LIBS <lib>... [RUNS_PROGRAM] [ALONE <name>...] [EACH <name>...] [SLOW <name>...])
# One GoogleTest program per folder of tests/ (tests_<folder>, "/" as "_"):
# every *_test.cpp directly in the folder and the .cpp files of its support/
# folder. Each test file is one CTest test (<folder>/<name>_test) running its
# cases in one process. RUNS_PROGRAM: the tests start the program itself, so it
# is built first. ALONE: <name>_test.cpp files that need a program of their own
# (tests_<folder>_<name>), because what other files link in or register at
# start-up would change what they observe; <name>:<lib>[,<lib>...] links that
# program with only the libraries named. EACH: <name>_test.cpp files whose
# cases need a fresh process each (one CTest test per case, Suite.Case). SLOW:
# <name>_test.cpp files known to run long, started first on a cold run.
function(ns_tests folder)
  cmake_parse_arguments(T "RUNS_PROGRAM" "" "LIBS;ALONE;ALONE_LIBS;EACH;SLOW" ${ARGN})
  set(dir "${PROJECT_SOURCE_DIR}/tests/${folder}")
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  file(GLOB support CONFIGURE_DEPENDS "${dir}/support/*.cpp")
  string(REPLACE "/" "_" exe "tests_${folder}")
  set(each "")
  foreach(name IN LISTS T_EACH)
    list(APPEND each "${name}_test")
  endforeach()
  set(slow "")
  foreach(name IN LISTS T_SLOW)
    list(APPEND slow "${name}_test")
  endforeach()
  # A program of its own links ALONE_LIBS when given (fewer libraries, fewer
  # start-up objects), else the folder's libraries.
  set(alone_libs ${T_LIBS})
  if(T_ALONE_LIBS)
    set(alone_libs ${T_ALONE_LIBS})
  endif()
  foreach(entry IN LISTS T_ALONE)
    # <name>:<lib>[,<lib>...] gives that program its own libraries.
    string(REPLACE ":" ";" parts "${entry}")
    list(POP_FRONT parts name)
    set(libs ${alone_libs})
    if(parts)
      string(REPLACE "," ";" libs "${parts}")
    endif()
    list(REMOVE_ITEM srcs "${dir}/${name}_test.cpp")
    ns_test_program(${exe}_${name} "${dir}/${name}_test.cpp;${support}" "${libs}" "${T_RUNS_PROGRAM}" "${folder}" "${each}" "${slow}")
  endforeach()
  ns_test_program(${exe} "${srcs};${support}" "${T_LIBS}" "${T_RUNS_PROGRAM}" "${folder}" "${each}" "${slow}")
endfunction()

function(ns_test_program exe srcs libs runs_program folder each slow)
  if(NOT TARGET ns_test_pch)
    ns_test_setup()
  endif()
  add_executable(${exe} ${srcs})
  target_link_libraries(${exe} PRIVATE ns_test_options ${libs})
  target_precompile_headers(${exe} REUSE_FROM ns_test_pch)
  # A file that sets macros before its first include must see the headers
  # itself, not the precompiled ones, and is compiled on its own so that its
  # macros reach no other file.
  foreach(src IN LISTS srcs)
    file(STRINGS "${src}" directives REGEX "^#[ \t]*(include|define|undef)" LIMIT_COUNT 1)
    if(directives MATCHES "^#[ \t]*(define|undef)")
      set_source_files_properties("${src}" TARGET_DIRECTORY ${exe} PROPERTIES
                                  SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  # Most of a test file's compile time is spent reading the headers it shares
  # with its neighbours, so files of one program can be compiled in batches.
  # Names in anonymous namespaces must then differ across a folder's files.
  if(NS_TEST_UNITY STREQUAL "all")
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    ns_quiet_unity_linkage(${exe})
  elseif(NS_TEST_UNITY GREATER 0)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${NS_TEST_UNITY})
    ns_quiet_unity_linkage(${exe})
  endif()
  if(runs_program)
    add_dependencies(${exe} novaspire)
  endif()
  ns_add_test_groups(${exe} "${folder}" "${each}" "${slow}")
endfunction()

# Registers a test program's cases with CTest when CTest starts (and the
# program is newer than its list): one CTest test per test file running that
# file's cases in one process, and one per case for the files in <each>
# (scripts/ctest_groups.py). `ctest -C each` registers every case on its own.
function(ns_add_test_groups exe folder each slow)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}")
  set(list "${dir}/${exe}_groups.cmake")
  set(script "${PROJECT_SOURCE_DIR}/scripts/ctest_groups.py")
  file(GENERATE OUTPUT "${dir}/${exe}_include.cmake" CONTENT
"if(NOT EXISTS [[$<TARGET_FILE:${exe}>]])
  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)
  return()
endif()
if(NOT EXISTS [[${list}]] OR NOT [[${list}]] IS_NEWER_THAN [[$<TARGET_FILE:${exe}>]]
   OR NOT [[${list}]] IS_NEWER_THAN [[${script}]] OR NOT [[${list}]] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
  execute_process(COMMAND [[${NS_PYTHON}]] [[${script}]] --exe [[$<TARGET_FILE:${exe}>]]
                  --out [[${list}]] --folder [[${folder}]] --workdir [[${dir}]] --each [[${each}]] --slow [[${slow}]]
                  --env [[EGL_PLATFORM=surfaceless;SDL_VIDEODRIVER=dummy;ALSOFT_DRIVERS=null]]
                  RESULT_VARIABLE result)
  if(result)
    message(FATAL_ERROR \"Listing the tests of ${exe} failed\")
  endif()
endif()
include([[${list}]])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${dir}/${exe}_include.cmake")
endfunction()
