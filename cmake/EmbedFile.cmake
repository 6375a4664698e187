# Compiles a file's bytes into a program: qor_embed_file(<target> <symbol> <file-target>)
# generates <symbol>.cpp and <symbol>.h in the build tree from the output of <file-target>
# (rebuilt whenever that program changes) and adds the source to <target>. The header
# declares, in namespace qor::embedded, the array <symbol> and its size <symbol>_size.
# Hand-written rather than xxd or .incbin: plain CMake works for every compiler and for the
# cross build, and needs no tool on the build machine.
set(QOR_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(qor_embed_file target symbol file_target)
  set(out_dir ${CMAKE_BINARY_DIR}/embedded)
  set(out_cpp ${out_dir}/${symbol}.cpp)
  set(out_h ${out_dir}/${symbol}.h)
  add_custom_command(
    OUTPUT ${out_cpp} ${out_h}
    COMMAND ${CMAKE_COMMAND} -DQOR_EMBED_INPUT=$<TARGET_FILE:${file_target}>
            -DQOR_EMBED_SYMBOL=${symbol} -DQOR_EMBED_DIR=${out_dir} -P ${QOR_EMBED_SCRIPT}
    DEPENDS ${file_target} $<TARGET_FILE:${file_target}> ${QOR_EMBED_SCRIPT}
    COMMENT "Embedding ${file_target} as ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp} ${out_h})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()

# Script mode: writes the array.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED QOR_EMBED_INPUT)
  file(READ ${QOR_EMBED_INPUT} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # 32 bytes per line keeps the lines short for compilers and diffs.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  file(MAKE_DIRECTORY ${QOR_EMBED_DIR})
  set(guard "// Generated from ${QOR_EMBED_INPUT}; do not edit.\n")
  file(WRITE ${QOR_EMBED_DIR}/${QOR_EMBED_SYMBOL}.h
       "${guard}#pragma once\n#include <cstddef>\n\nnamespace qor::embedded {\n"
       "extern const unsigned char ${QOR_EMBED_SYMBOL}[];\n"
       "extern const std::size_t ${QOR_EMBED_SYMBOL}_size;\n}  // namespace qor::embedded\n")
  file(WRITE ${QOR_EMBED_DIR}/${QOR_EMBED_SYMBOL}.cpp
       "${guard}#include \"${QOR_EMBED_SYMBOL}.h\"\n\nnamespace qor::embedded {\n"
       "const unsigned char ${QOR_EMBED_SYMBOL}[] = {\n${bytes}0};\n"
       "const std::size_t ${QOR_EMBED_SYMBOL}_size = ${size};\n}  // namespace qor::embedded\n")
endif()
