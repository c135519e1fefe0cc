# Guest programs: small MIPS I (R3000A) programs in C and assembly, built
# with Debian's mipsel cross toolchain and wrapped as PS-X EXE files by
# tools/mkpsexe. Outputs land in ${CMAKE_BINARY_DIR}/guest.

find_program(GUEST_CC mipsel-linux-gnu-gcc REQUIRED)
find_program(GUEST_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
set(GUEST_OUT_DIR ${CMAKE_BINARY_DIR}/guest)
set(GUEST_LINKER_SCRIPT_IN ${CMAKE_SOURCE_DIR}/cmake/guest.ld.in)
# MIPS I code only: no abicalls/PIC, no $gp-relative data (-G0), no FPU.
# Division by zero gives the hardware's result instead of a BREAK trap, and
# loops are never turned into memset/memcpy calls (there is no C library).
set(GUEST_CFLAGS -march=r3000 -mabi=32 -EL -mno-abicalls -fno-pic -G0
    -msoft-float -mno-gpopt -mno-check-zero-division -ffreestanding
    -fno-builtin -fno-tree-loop-distribute-patterns -nostdlib
    -fno-stack-protector -fno-asynchronous-unwind-tables -O2 -Wall)
# Linked statically at a fixed address. libgcc is deliberately not linked:
# Debian's mipsel libgcc is built for MIPS32r2 and would bring instructions
# the R3000A lacks; a guest that needs a libgcc routine fails to link.
set(GUEST_LDFLAGS -static -no-pie -Wl,--build-id=none -Wl,--no-warn-rwx-segments)
add_custom_target(guest_programs ALL)

# tessary_guest_program(<name> SOURCES <files...> [LOAD_ADDR <hex>]
#                       [STACK <hex>] [GUARD <bytes>] [INCLUDES <dirs...>]
#                       [CFLAGS <flags...>] [DEPENDS <files or targets...>])
# Produces guest/<name>.elf and guest/<name>.exe. Programs normally list
# ../common/crt0.S first among their sources and include "guest.h" (see
# there for the start-up and the result block). LOAD_ADDR is also the entry
# point, STACK the initial stack pointer, GUARD the guard extension's count.
# DEPENDS names generated inputs (headers made at build time).
function(tessary_guest_program name)
  cmake_parse_arguments(ARG "" "LOAD_ADDR;STACK;GUARD" "SOURCES;INCLUDES;CFLAGS;DEPENDS" ${ARGN})
  if(NOT ARG_LOAD_ADDR)
    set(ARG_LOAD_ADDR 0x80010000)
  endif()
  if(NOT ARG_STACK)
    set(ARG_STACK 0x801FFF00)
  endif()
  set(ld ${GUEST_OUT_DIR}/${name}.ld)
  set(GUEST_LOAD_ADDR ${ARG_LOAD_ADDR})
  configure_file(${GUEST_LINKER_SCRIPT_IN} ${ld} @ONLY)
  set(srcs "")
  foreach(s ${ARG_SOURCES})
    if(NOT IS_ABSOLUTE ${s})
      set(s ${CMAKE_CURRENT_SOURCE_DIR}/${s})
    endif()
    list(APPEND srcs ${s})
  endforeach()
  # Headers of the program's folder and its include folders are inputs too.
  set(incs "")
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # tests/guest/common (guest.h) is always on the include path.
  foreach(i ${ARG_INCLUDES} ${CMAKE_SOURCE_DIR}/tests/guest/common)
    if(NOT IS_ABSOLUTE ${i})
      set(i ${CMAKE_CURRENT_SOURCE_DIR}/${i})
    endif()
    list(APPEND incs -I${i})
    file(GLOB more CONFIGURE_DEPENDS ${i}/*.h)
    list(APPEND hdrs ${more})
  endforeach()
  set(guard "")
  if(ARG_GUARD)
    set(guard --guard ${ARG_GUARD})
  endif()
  set(elf ${GUEST_OUT_DIR}/${name}.elf)
  set(exe ${GUEST_OUT_DIR}/${name}.exe)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${GUEST_CC} ${GUEST_CFLAGS} ${ARG_CFLAGS} ${incs}
            ${GUEST_LDFLAGS} -T ${ld} -o ${elf} ${srcs}
    DEPENDS ${srcs} ${hdrs} ${ld} ${ARG_DEPENDS}
    COMMENT "Guest program ${name}" VERBATIM)
  add_custom_command(OUTPUT ${exe}
    COMMAND $<TARGET_FILE:mkpsexe> ${elf} ${exe} --sp ${ARG_STACK} ${guard}
    DEPENDS ${elf} mkpsexe VERBATIM)
  add_custom_target(guest_${name} DEPENDS ${exe})
  add_dependencies(guest_programs guest_${name})
endfunction()
