# Translated guest programs: runs psx-translate (tools/translate) on a guest
# program's ELF at build time and builds the generated sources into a static
# library. Generated files land in ${CMAKE_BINARY_DIR}/generated/<name>.
#
# tessary_translated_program(<name> GUEST <guest program> [BIOS] [REGISTER]
#                            [NAMESPACE <ns>] [STUBS <symbols...>]
#                            [WS_SITES <kind>=<symbol>...] [INSTRUMENT <symbols...>]
#                            [NATIVE <symbols...>] [PARTS <n>])
# Produces the library translated_<name>, whose public include folder holds
# <name>_tables.h (the tables, their constants and psx_generated_register()).
# The library's include path is its generated folder and runtime/include
# only, so generated code can use nothing but the runtime's contract.
# GUEST names a tessary_guest_program. BIOS emits the BIOS table form for a
# ROM image; REGISTER registers the tables from a static initialiser (for the
# program; tests register explicitly); NAMESPACE puts functions and tables
# in a C++ namespace so that several translations can share one executable;
# STUBS lists functions to emit as untranslated stubs.
# WS_SITES builds widescreen cull sites into the code (psx-translate --ws-site).
# INSTRUMENT lists functions that ask the mod runtime's entry hooks and
# replacements first (psx-translate --instrument).
# NATIVE (BIOS only) lists ROM routines that have a hand-written native
# version; their translated bodies become its fallback (psx-translate --native).
# PARTS (not for BIOS) spreads the functions over n files that compile in
# parallel (psx-translate --parts; one file unless given).
function(tessary_translated_program name)
  cmake_parse_arguments(ARG "BIOS;REGISTER" "GUEST;NAMESPACE;PARTS" "STUBS;WS_SITES;INSTRUMENT;NATIVE" ${ARGN})
  if(NOT ARG_GUEST)
    message(FATAL_ERROR "tessary_translated_program(${name}): GUEST is required")
  endif()
  set(elf ${CMAKE_BINARY_DIR}/guest/${ARG_GUEST}.elf)
  set(dir ${CMAKE_BINARY_DIR}/generated/${name})
  set(args --name ${name})
  if(ARG_BIOS)
    list(APPEND args --bios)
    set(fn_src ${dir}/${name}_read_selected.cpp)
  else()
    if(NOT ARG_PARTS)
      set(ARG_PARTS 1)
    endif()
    list(APPEND args --parts ${ARG_PARTS})
    set(fn_src)
    math(EXPR last "${ARG_PARTS} - 1")
    foreach(i RANGE ${last})
      if(i LESS 10)
        set(i "0${i}")
      endif()
      list(APPEND fn_src ${dir}/${name}_full_${i}.cpp)
    endforeach()
  endif()
  if(ARG_REGISTER)
    list(APPEND args --register)
  endif()
  if(ARG_NAMESPACE)
    list(APPEND args --namespace ${ARG_NAMESPACE})
  endif()
  foreach(s ${ARG_STUBS})
    list(APPEND args --stub ${s})
  endforeach()
  foreach(s ${ARG_WS_SITES})
    list(APPEND args --ws-site ${s})
  endforeach()
  foreach(s ${ARG_INSTRUMENT})
    list(APPEND args --instrument ${s})
  endforeach()
  foreach(s ${ARG_NATIVE})
    list(APPEND args --native ${s})
  endforeach()
  add_custom_command(
    OUTPUT ${fn_src} ${dir}/${name}_dispatch.cpp ${dir}/${name}_tables.h
    COMMAND psx-translate ${elf} ${dir} ${args}
    DEPENDS ${elf} psx-translate guest_${ARG_GUEST}
    COMMENT "Translating guest program ${ARG_GUEST}" VERBATIM)
  add_library(translated_${name} STATIC ${fn_src} ${dir}/${name}_dispatch.cpp)
  target_include_directories(translated_${name} PUBLIC ${dir} ${CMAKE_SOURCE_DIR}/runtime/include)
  # Translated code calls only the contract, which the machine implements.
  target_link_libraries(translated_${name} PUBLIC tessary_machine)
  # Generated bodies leave labels unused where no branch or resume needs them,
  # and guest code may divide by r0 or compare a register with itself.
  target_compile_options(translated_${name} PRIVATE -Wno-unused-label -Wno-div-by-zero -Wno-tautological-compare)
  # Line tables only: full debug information of the large generated bodies
  # costs a quarter of their compile time and changes no code.
  tessary_lean_debug_info(translated_${name})
endfunction()

# tessary_overlay_module(<name> GUEST <guest program>)
# Translates a guest program placed in overlay space into a native overlay
# module: the shared library overlay_<name> (lib overlay_<name>.so) and its
# manifest <name>.ranges, both in ${CMAKE_BINARY_DIR}/overlays. The module
# sees runtime/include only and reaches the runtime through its callback
# table.
function(tessary_overlay_module name)
  cmake_parse_arguments(ARG "" "GUEST" "" ${ARGN})
  set(elf ${CMAKE_BINARY_DIR}/guest/${ARG_GUEST}.elf)
  set(dir ${CMAKE_BINARY_DIR}/overlays)
  add_custom_command(
    OUTPUT ${dir}/${name}_overlay.cpp ${dir}/${name}.ranges
    COMMAND psx-translate ${elf} ${dir} --name ${name} --overlay
    DEPENDS ${elf} psx-translate guest_${ARG_GUEST}
    COMMENT "Translating guest program ${ARG_GUEST} into an overlay module" VERBATIM)
  add_library(overlay_${name} SHARED ${dir}/${name}_overlay.cpp)
  target_include_directories(overlay_${name} PRIVATE ${CMAKE_SOURCE_DIR}/runtime/include)
  target_compile_options(overlay_${name} PRIVATE -Wno-unused-label -Wno-div-by-zero -Wno-tautological-compare
                         -Wno-unused-function -Wno-unused-variable)
  set_target_properties(overlay_${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${dir})
endfunction()
