# The reachability build (scripts/reachability configures it in its own
# folder with -DTESSARY_REACHABILITY=ON and builds only the program): every
# function in a section of its own, nothing inlined, so the linker's
# garbage collection of the program's sections, seen from main and the
# static initialisers, tells which functions no static path reaches. The
# answer must not depend on how the shipped program is optimised:
#   - -O0 -fno-inline keeps every call a call (only always_inline functions
#     are inlined, and those have no body of their own to lose);
#   - -fkeep-static-functions keeps file-local functions nothing calls,
#     which the compiler would otherwise drop before the linker sees them;
#   - NDEBUG as in the shipped build, so assertions add no callers;
#   - -g1 gives the line tables that name each function's source file;
#   - the program exports no symbols here: exported symbols would all be
#     roots of the collection.
option(TESSARY_REACHABILITY "Build the program for scripts/reachability" OFF)
if(TESSARY_REACHABILITY)
  set(CMAKE_BUILD_TYPE Reachability CACHE STRING "" FORCE)
  set(_reach_flags "-O0 -g1 -DNDEBUG -fno-inline -ffunction-sections -fkeep-static-functions")
  set(CMAKE_C_FLAGS_REACHABILITY "${_reach_flags}" CACHE STRING "" FORCE)
  set(CMAKE_CXX_FLAGS_REACHABILITY "${_reach_flags}" CACHE STRING "" FORCE)
  function(_tessary_reachability_link)
    set_target_properties(tessary PROPERTIES ENABLE_EXPORTS OFF)
    target_link_options(tessary PRIVATE -Wl,--gc-sections
                        -Wl,-Map=${CMAKE_BINARY_DIR}/tessary.map)
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _tessary_reachability_link)
endif()
