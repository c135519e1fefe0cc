# Helpers that give every subsystem the same shape: one static library per
# folder, one test executable per folder, labelled by subsystem.

set_property(GLOBAL PROPERTY TESSARY_ALL_LIBS "")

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

# tessary_test_suite(<folder-name> <label>): every .cpp under tests/<folder>
# becomes one GoogleTest executable linked against the whole runtime.
function(tessary_test_suite dir label)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" name ${dir})
  set(target test_${name})
  add_executable(${target} ${srcs})
  tessary_link_runtime(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    TESSARY_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TESSARY_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TESSARY_GUEST_DIR="${CMAKE_BINARY_DIR}/guest"
    TESSARY_FIXTURE_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${label}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
