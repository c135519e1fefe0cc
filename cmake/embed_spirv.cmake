# Writes the SPIR-V modules given in SOURCES (a ;-list of .spv files, in the
# order of the program list of runtime/gpu/vulkan/vk_programs.h) into OUTPUT
# as 32-bit word arrays with one table VK_PROGRAMS over them. Run at build
# time by the Vulkan renderer's library (cmake -P).
set(text "// Generated from runtime/gpu/vulkan/shaders: the renderer's SPIR-V programs.\n\n")
string(APPEND text "#include \"gpu/vulkan/vk_programs.h\"\n\nnamespace {\n\n")
set(table "")
set(index 0)
foreach(src ${SOURCES})
  file(READ ${src} hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR bytes "${hex_len} / 2")
  # Little-endian bytes to 32-bit words.
  string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1u," words "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f]+u,){8})" "\\1\n    " words "${words}")
  get_filename_component(name ${src} NAME_WE)
  get_filename_component(ext ${src} EXT)
  string(REPLACE ".spv" "" ext "${ext}")
  string(APPEND text "const uint32_t kProgram${index}[] = {\n    ${words}\n};\n\n")
  string(APPEND table "    {\"${name}${ext}\", kProgram${index}, ${bytes}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND text "}  // namespace\n\nextern const VkProgramCode VK_PROGRAMS[VK_PROGRAM_COUNT] = {\n${table}};\n")
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
