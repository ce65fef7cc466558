# Shared helpers for the project's targets.

set(RV_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# rv_sources(<var> <dir>): every .cpp/.h of a folder (not recursive), so that new
# files join their target without editing CMake files.
function(rv_sources var dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(${var} ${_src} PARENT_SCOPE)
endfunction()

function(rv_warnings target)
  target_compile_options(${target} PRIVATE ${RV_WARNINGS})
endfunction()

# rv_unoptimised(<target>...): tests and tools are compiled without
# optimisation or debug information (a Debug build keeps its own flags): they
# are a large share of the build and spend their time in the product's
# libraries, which keep the build type's flags.
function(rv_unoptimised)
  foreach(t ${ARGN})
    target_compile_options(${t} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0 -g0>)
  endforeach()
endfunction()

# rv_test(<name> <dir> LIBS ... [SHARDS n]): one GoogleTest program from a
# folder of tests, with the shared test main. ctest runs the whole program in
# one process (the database engine and the suites' shared set-up start once),
# or in n processes of whole suites each (RV_TEST_SHARD, see
# tests/support/test_main.cpp) where one process would hold up a parallel run;
# the parts are dealt by the suites' measured times in tests/suite_times.txt.
# COST s: about how many seconds each part takes on a quiet machine, so that
# a first run (no times of an earlier run to go by) starts the long parts
# first instead of leaving one of them to run alone at the end.
find_package(GTest REQUIRED)
function(rv_test name dir)
  cmake_parse_arguments(T "" "SHARDS;COST" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT _src)
    return()
  endif()
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  add_executable(${name} ${_src})
  rv_warnings(${name})
  rv_unoptimised(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} rv_test_main)
  set(_env QT_QPA_PLATFORM=offscreen RV_SCHEMA_DIR=${CMAKE_SOURCE_DIR}/schema RV_BIN_DIR=${CMAKE_BINARY_DIR}/bin
           RV_SUITE_TIMES=${CMAKE_SOURCE_DIR}/tests/suite_times.txt)
  if(T_SHARDS EQUAL 1)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT 1800)
    if(T_COST)
      set_tests_properties(${name} PROPERTIES COST ${T_COST})
    endif()
  else()
    math(EXPR _last "${T_SHARDS} - 1")
    foreach(i RANGE ${_last})
      add_test(NAME ${name}/${i} COMMAND ${name})
      set_tests_properties(${name}/${i} PROPERTIES ENVIRONMENT "${_env};RV_TEST_SHARD=${i}/${T_SHARDS}" TIMEOUT 1800)
      if(T_COST)
        set_tests_properties(${name}/${i} PROPERTIES COST ${T_COST})
      endif()
    endforeach()
  endif()
endfunction()
