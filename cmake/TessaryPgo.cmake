# Profile-guided optimisation (GCC). The program's own code (the runtime's
# libraries, the launcher, the program, the host tools and the translated
# guest code) is compiled with the execution profiles that scripts/pgo-train
# records from the main job: the demo game headless, translated and
# interpreted, the cube demo, and the demo game in a window on the software
# renderer. The compiler lays out and inlines the hot
# paths from them (the interpreter's handlers, the dispatcher, the device
# service, the rasteriser); what the program computes does not change.
#
# TESSARY_PGO:
#   AUTO  (default) use the recorded profiles in TESSARY_PGO_DIR when there
#         are any and the compiler is GCC;
#   OFF   compile without them;
#   TRAIN instrument the same code to record new profiles into
#         TESSARY_PGO_DIR (scripts/pgo-train).
# Only optimised builds (RelWithDebInfo, Release) take part, not the
# reachability build. Test and
# benchmark code is compiled as always (tessary_pgo_leave_directory): the
# profiles only know the program.
#
# A profile names each object by its path in the build folder
# (-fprofile-prefix-path) and each function by its place in the object, so
# the same profiles serve any build folder and any checkout. A function
# whose control flow differs from the recorded one (changed, or another
# function now in its place) is compiled without a profile; a function only
# moved to other lines keeps it. Run scripts/pgo-train again after larger
# changes to the hot paths.
set(TESSARY_PGO "AUTO" CACHE STRING "Profile-guided optimisation: AUTO, OFF or TRAIN")
set_property(CACHE TESSARY_PGO PROPERTY STRINGS AUTO OFF TRAIN)
set(TESSARY_PGO_DIR "${CMAKE_SOURCE_DIR}/cmake/pgo" CACHE PATH
    "Folder of the execution profiles (one .gcda file per object)")

set(_tessary_pgo_opts "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_cfg "$<CONFIG:RelWithDebInfo,Release>")
  # Recording and use name objects alike, by their path in the build
  # folder, and each function by its place among its object's definitions:
  # GCC's default name of a file-local function hashes the source's absolute
  # path, which would lose every such function's profile in any other
  # checkout.
  set(_tessary_pgo_names
    "$<${_cfg}:-fprofile-prefix-path=${CMAKE_BINARY_DIR}>"
    "$<${_cfg}:--param=profile-func-internal-id=1>")
  if(TESSARY_PGO STREQUAL "TRAIN")
    # One thread runs the emulation; counters of the others may lose an
    # update now and then, which the profile does not need.
    list(APPEND _tessary_pgo_opts
      "$<${_cfg}:-fprofile-generate=${TESSARY_PGO_DIR}>"
      "$<${_cfg}:-fprofile-update=single>"
      ${_tessary_pgo_names})
    # Every program linking an instrumented library needs the profiler's
    # runtime.
    add_link_options("$<${_cfg}:-fprofile-generate>")
    message(STATUS "tessary: instrumenting for profiles into ${TESSARY_PGO_DIR}")
  elseif(TESSARY_PGO STREQUAL "AUTO")
    file(GLOB _tessary_pgo_files CONFIGURE_DEPENDS "${TESSARY_PGO_DIR}/*.gcda")
    if(_tessary_pgo_files)
      # The profiles' identity goes into every compile command: the build,
      # and a compiler cache, then never keep an object compiled with other
      # profiles (the profile files are no dependency the compiler reports).
      # New contents under the same names configure the build again.
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tessary_pgo_files})
      set(_stamp "")
      foreach(f ${_tessary_pgo_files})
        file(SHA256 ${f} _h)
        string(APPEND _stamp ${_h})
      endforeach()
      string(SHA256 _stamp "${_stamp}")
      string(SUBSTRING ${_stamp} 0 16 _stamp)
      # Functions the training never ran are optimised as usual, not for
      # size; profiles of changed or new code are left out silently. A
      # function that now sits in the place of another whose control flow
      # happens to match gets that one's counts, which need not add up:
      # they are smoothed rather than refused.
      list(APPEND _tessary_pgo_opts
        "$<${_cfg}:-fprofile-use=${TESSARY_PGO_DIR}>"
        "$<${_cfg}:-fprofile-partial-training>"
        "$<${_cfg}:-fprofile-correction>"
        "$<${_cfg}:-Wno-missing-profile>"
        "$<${_cfg}:-Wno-coverage-mismatch>"
        ${_tessary_pgo_names}
        "$<${_cfg}:-DTESSARY_PGO_PROFILES=${_stamp}>")
      list(LENGTH _tessary_pgo_files _n)
      message(STATUS "tessary: profile-guided optimisation with ${_n} profiles (${_stamp})")
    endif()
  elseif(NOT TESSARY_PGO STREQUAL "OFF")
    message(FATAL_ERROR "tessary: TESSARY_PGO must be AUTO, OFF or TRAIN, not ${TESSARY_PGO}")
  endif()
endif()
add_compile_options(${_tessary_pgo_opts})

# Called by the test and benchmark folders: their own code is compiled
# without the profiles' options (the libraries they link keep them).
function(tessary_pgo_leave_directory)
  if(NOT _tessary_pgo_opts)
    return()
  endif()
  get_directory_property(opts COMPILE_OPTIONS)
  list(REMOVE_ITEM opts ${_tessary_pgo_opts})
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${opts}")
endfunction()
