# zenko_spirv_module(<target> <source> <symbol> [DEFINES <name>...])
# Compiles the GLSL compute shader <source> when the program is built
# (glslangValidator, Vulkan 1.1) into a generated header <symbol>.h that holds
#   const uint32_t <symbol>[]
# and adds its folder to <target>'s include path. nn's storage switches
# (nn/vulkan/storage_switches.glsl) go after the source's #version line, where
# the run-time compiler puts them; each named define is set to 1 before them.
find_program(ZENKO_GLSLANG_VALIDATOR glslangValidator REQUIRED)

function(zenko_spirv_module target source symbol)
  cmake_parse_arguments(SPIRV "" "" "DEFINES" ${ARGN})
  get_filename_component(input ${source} ABSOLUTE)
  set(switches ${PROJECT_SOURCE_DIR}/nn/vulkan/storage_switches.glsl)
  set(script ${PROJECT_SOURCE_DIR}/cmake/SpirvModuleSource.cmake)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/spirv)
  set(composed ${dir}/${symbol}.comp)
  set(header ${dir}/${symbol}.h)
  string(REPLACE ";" "," defines "${SPIRV_DEFINES}")
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DSWITCHES=${switches} -DOUTPUT=${composed} -DDEFINES=${defines}
            -P ${script}
    COMMAND ${ZENKO_GLSLANG_VALIDATOR} --quiet -V --target-env vulkan1.1 --vn ${symbol} -o ${header} ${composed}
    DEPENDS ${input} ${switches} ${script}
    VERBATIM)
  target_sources(${target} PRIVATE ${header})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
