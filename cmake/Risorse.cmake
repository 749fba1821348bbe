# Embedding files into the program at build time.

# ql_embed_text(<header> <file> <symbol>): a header holding the file's bytes,
# unchanged, as `inline constexpr std::string_view <symbol>`.
function(ql_embed_text header file symbol)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DINGRESSO=${file} -DUSCITA=${header} -DSIMBOLO=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/incorpora_testo.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/incorpora_testo.cmake
    VERBATIM)
endfunction()

# ql_asset_table(<library> DIR <folder> FUNCTION <name> [DEPENDS <targets>...])
# A static library defining `ql::platform::shell::TabellaAsset <name>()`:
# every file under <folder>, Brotli-compressed, under its served path. The
# folder is packed at every build (after DEPENDS, which fill it); the
# generated source changes only when a file does.
function(ql_asset_table lib)
  cmake_parse_arguments(A "" "DIR;FUNCTION" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${lib}_tabella.cpp)
  add_custom_target(${lib}_genera
    COMMAND ql_comprimi_asset ${A_DIR} ${out} ${A_FUNCTION}
    BYPRODUCTS ${out}
    COMMENT "packing page files of ${A_DIR}"
    VERBATIM)
  if(A_DEPENDS)
    add_dependencies(${lib}_genera ${A_DEPENDS})
  endif()
  add_library(${lib} STATIC ${out})
  add_dependencies(${lib} ${lib}_genera)
  target_link_libraries(${lib} PUBLIC ql_shell_base)
  target_include_directories(${lib} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
