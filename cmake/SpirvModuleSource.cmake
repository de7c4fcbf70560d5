# Script half of zenko_spirv_module: writes OUTPUT as INPUT with the defines
# (comma-separated DEFINES, each set to 1) and the SWITCHES text after its
# first line, the #version line; #line keeps the compiler's line numbers
# those of INPUT.
file(READ ${INPUT} source)
file(READ ${SWITCHES} switches)
string(FIND "${source}" "\n" end)
string(SUBSTRING "${source}" 0 ${end} version)
if(NOT version MATCHES "^#version ")
  message(FATAL_ERROR "${INPUT}: the first line must be its #version line")
endif()
math(EXPR rest_start "${end} + 1")
string(SUBSTRING "${source}" ${rest_start} -1 rest)
set(text "${version}\n")
string(REPLACE "," ";" defines "${DEFINES}")
foreach(define IN LISTS defines)
  string(APPEND text "#define ${define} 1\n")
endforeach()
string(APPEND text "${switches}#line 2\n${rest}")
file(WRITE ${OUTPUT} "${text}")
