# zenko_embed_file(<target> <file> <symbol> [NAMESPACE <ns>])
# Adds to <target> a generated source that holds the bytes of <file> as
#   extern const unsigned char <symbol>[];  extern const std::size_t <symbol>Size;
# in namespace <ns> (zenko unless given). The source is written again whenever
# <file> changes.
function(zenko_embed_file target file symbol)
  cmake_parse_arguments(EMBED "" "NAMESPACE" "" ${ARGN})
  if(NOT EMBED_NAMESPACE)
    set(EMBED_NAMESPACE zenko)
  endif()
  get_filename_component(input ${file} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol} -DNAMESPACE=${EMBED_NAMESPACE}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFileWrite.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/EmbedFileWrite.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
