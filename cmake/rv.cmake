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

# rv_test(<name> <dir> LIBS ...): one GoogleTest program from a folder of tests.
find_package(GTest REQUIRED)
include(GoogleTest)
function(rv_test name dir)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  rv_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
  # The environment is set by a file of our own: gtest_discover_tests splits a
  # list value into separate arguments, so only the first variable would
  # reach the tests.
  set(_env ${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cmake)
  file(WRITE ${_env} "set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen;RV_SCHEMA_DIR=${CMAKE_SOURCE_DIR}/schema;RV_BIN_DIR=${CMAKE_BINARY_DIR}/bin]==])\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_env})
endfunction()
