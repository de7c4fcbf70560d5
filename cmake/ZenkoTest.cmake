# zenko_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable whose cases CTest runs one by one.
function(zenko_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZENKO_BINARY_DIR="${PROJECT_BINARY_DIR}"
    ZENKO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# zenko_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target, built only when the compiler is clang. For coverage
# inside the libraries configure the whole build with
#   CC=clang CXX=clang++ cmake -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined ...
function(zenko_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
