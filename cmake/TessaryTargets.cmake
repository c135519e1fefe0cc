# Helpers that give every subsystem the same shape: one static library per
# folder, one test executable per folder, labelled by subsystem.

set_property(GLOBAL PROPERTY TESSARY_ALL_LIBS "")

# Libraries, test suites and the shared benchmark program compile their
# files in batches (one compiler run per batch), which roughly halves the
# build: the same headers and templates are compiled once a batch instead of
# once a file. Names with internal linkage (static functions, anonymous
# namespaces) must therefore be unique within a library; give file-local
# helpers names of their own. -DTESSARY_UNITY_BUILD=OFF compiles file by
# file.
option(TESSARY_UNITY_BUILD "Compile libraries and test suites in batches of files" ON)
set(TESSARY_UNITY_BATCH 16 CACHE STRING "Files per batch of a batched (unity) build")
function(tessary_unity_build target)
  if(TESSARY_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TESSARY_UNITY_BATCH})
    # A batch includes each file as a header is included, so GCC would warn
    # about every type built on a file's own anonymous-namespace type (each
    # test fixture); within a batch that namespace is the batch's alone.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
endfunction()

# tessary_subsystem(<name> [DEPS <targets>...])
# Builds every .cpp/.c/.S in the calling folder into tessary_<name>.
function(tessary_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  set(target tessary_${name})
  set_property(GLOBAL APPEND PROPERTY TESSARY_ALL_LIBS ${target})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    tessary_unity_build(${target})
    target_include_directories(${target} PUBLIC
      ${CMAKE_SOURCE_DIR}/runtime/include ${CMAKE_SOURCE_DIR}/runtime)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE
      ${CMAKE_SOURCE_DIR}/runtime/include ${CMAKE_SOURCE_DIR}/runtime)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The machine (core, devices, GPU core, disc) calls itself in both
# directions (devices raise interrupts in the core, the core steps the
# devices), so its libraries link as one rescanned group. Everything above
# the machine only calls down, so each of those libraries names what it uses
# and links in plain dependency order; a call upward fails to link.
set(TESSARY_MACHINE_LIBS tessary_core tessary_devices tessary_gpu_core tessary_disc)
list(JOIN TESSARY_MACHINE_LIBS "," _tessary_machine_joined)
add_library(tessary_machine INTERFACE)
target_link_libraries(tessary_machine INTERFACE
  "$<LINK_GROUP:RESCAN,${_tessary_machine_joined}>")

# The whole runtime for a program, a test suite or a benchmark: every library
# of the tree. The link is added once every folder has been read.
function(_tessary_link_runtime_now target)
  get_property(libs GLOBAL PROPERTY TESSARY_ALL_LIBS)
  list(REMOVE_ITEM libs ${TESSARY_MACHINE_LIBS} tessary_platform tessary_base)
  target_link_libraries(${target} PRIVATE ${libs} tessary_machine tessary_platform tessary_base)
endfunction()

function(tessary_link_runtime target)
  # Deferred arguments are expanded when the call runs, so bake the name in.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _tessary_link_runtime_now ${target})")
  target_include_directories(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/runtime/include ${CMAKE_SOURCE_DIR}/runtime)
endfunction()

# Test and benchmark objects carry line tables only: enough for a backtrace
# with file and line, at a fraction of the compile and link time of full
# debug information. The runtime's own objects keep full information.
function(tessary_lean_debug_info target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()

# tessary_test_suite(<folder-name> <label> [TWO_COPY_TESTS <filter>]): every
# .cpp under tests/<folder> becomes one GoogleTest executable linked against
# the whole runtime. Tests matching the GoogleTest filter run two copies of
# the program against each other (each copy with its emulation, render and
# audio threads); they claim three processors of a parallel ctest run so
# that a busy run does not starve the copies.
function(tessary_test_suite dir label)
  cmake_parse_arguments(PARSE_ARGV 2 suite "" "TWO_COPY_TESTS" "")
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" name ${dir})
  set(target test_${name})
  add_executable(${target} ${srcs})
  tessary_unity_build(${target})
  tessary_link_runtime(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  tessary_lean_debug_info(${target})
  target_compile_definitions(${target} PRIVATE
    TESSARY_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TESSARY_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TESSARY_GUEST_DIR="${CMAKE_BINARY_DIR}/guest"
    TESSARY_FIXTURE_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  if(suite_TWO_COPY_TESTS)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "-${suite_TWO_COPY_TESTS}"
      PROPERTIES LABELS ${label}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${suite_TWO_COPY_TESTS}"
      PROPERTIES LABELS ${label} PROCESSORS 3
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  else()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${label}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()
