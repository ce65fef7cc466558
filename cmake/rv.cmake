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

# rv_test(<name> <dir> LIBS ... [SHARDS n] [APART Suite.Test ...]): one GoogleTest program from a
# folder of tests, with the shared test main. ctest runs the whole program in
# one process (the database engine and the suites' shared set-up start once),
# or in n processes of whole suites each (RV_TEST_SHARD, see
# tests/support/test_main.cpp) where one process would hold up a parallel run;
# the parts are dealt by the suites' measured times in tests/suite_times.txt.
# COST s: about how many seconds each part takes on a quiet machine, so that
# a first run (no times of an earlier run to go by) starts the long parts
# first instead of leaving one of them to run alone at the end.
find_package(GTest REQUIRED)
# A test program whose tests all skip themselves (they cannot run on this
# machine) returns 77: ctest reports it as skipped, not passed. Tests named in
# APART (Suite.Test) run as ctest entries of their own (<name>:<Suite.Test>)
# and not in the program's other entries, so that their skip shows by name.
function(rv_test name dir)
  cmake_parse_arguments(T "" "SHARDS;COST" "LIBS;APART" ${ARGN})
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
  foreach(_apart ${T_APART})
    add_test(NAME ${name}:${_apart} COMMAND ${name} --gtest_filter=${_apart})
    set_tests_properties(${name}:${_apart} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT 1800 SKIP_RETURN_CODE 77)
  endforeach()
  if(T_APART)
    list(JOIN T_APART ":" _apart)
    list(APPEND _env RV_TEST_APART=${_apart})
  endif()
  if(T_SHARDS EQUAL 1)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT 1800 SKIP_RETURN_CODE 77)
    if(T_COST)
      set_tests_properties(${name} PROPERTIES COST ${T_COST})
    endif()
  else()
    math(EXPR _last "${T_SHARDS} - 1")
    foreach(i RANGE ${_last})
      add_test(NAME ${name}/${i} COMMAND ${name})
      set_tests_properties(${name}/${i} PROPERTIES ENVIRONMENT "${_env};RV_TEST_SHARD=${i}/${T_SHARDS}" TIMEOUT 1800
                           SKIP_RETURN_CODE 77)
      if(T_COST)
        set_tests_properties(${name}/${i} PROPERTIES COST ${T_COST})
      endif()
    endforeach()
  endif()
endfunction()

# Precompiled headers (g++ only): the Qt and standard headers most files
# include, and GoogleTest for the tests, are parsed once per kind of target
# instead of once per unit; every target of a kind takes the header of one
# target of it (REUSE_FROM), so a kind costs one such parse in all. Only the
# targets compiled without optimisation (rv_unoptimised: tests and tools)
# take one: there a unit's time is mostly its headers, and the code is the
# same either way. An optimised unit spends its time in code generation (a
# precompiled header took about a twentieth off it) and g++ inlines
# differently behind one, which would move the benchmarks' figures. A kind is
# a set of flags a precompiled header must share with the units that read
# it: with GoogleTest or without. Only targets that link Qt's widgets take
# one, so a lower target keeps seeing only the headers it includes itself;
# QtTest stays out (its headers read the Qt module macros, which differ
# between tests). clang refuses a precompiled header on any difference of
# macros, and the fuzz build spends its time in the sanitizers' code
# generation, not in headers: neither takes them.
option(RV_PCH "Precompile the common Qt, standard and GoogleTest headers (g++)" ON)
set(RV_PCH_HEADERS
  <algorithm> <cmath> <cstdio> <cstring> <functional> <map> <memory> <optional> <string> <utility> <vector>
  <QString> <QStringList> <QList> <QHash> <QVariant> <QByteArray> <QDateTime> <QRegularExpression>
  <QFile> <QFileInfo> <QDir> <QTemporaryDir> <QPointer> <QElapsedTimer> <QTimer> <QCoreApplication>
  <QApplication> <QWidget> <QLabel> <QLineEdit> <QPushButton> <QComboBox> <QVBoxLayout> <QHBoxLayout>
  <QMenu> <QAction> <QTabWidget> <QKeyEvent> <QProcess> <QThread> <QBuffer> <QToolButton> <QCheckBox>
  <QPlainTextEdit>)

# rv_all_targets(<var>): every target defined so far in this build, folder by folder.
function(rv_all_targets var)
  set(_dirs ${CMAKE_SOURCE_DIR})
  set(_all)
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _all ${_targets})
    list(APPEND _dirs ${_subdirs})
  endwhile()
  set(${var} ${_all} PARENT_SCOPE)
endfunction()

# The targets that a target links, through the project's own targets.
function(rv_linked_closure target var)
  set(_seen)
  set(_todo ${target})
  while(_todo)
    list(POP_FRONT _todo _t)
    if(NOT TARGET ${_t} OR _t IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_t})
    get_target_property(_imported ${_t} IMPORTED)
    if(_imported)
      continue()
    endif()
    get_target_property(_type ${_t} TYPE)
    set(_libs)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_l ${_t} LINK_LIBRARIES)
      if(_l)
        list(APPEND _libs ${_l})
      endif()
    endif()
    get_target_property(_l ${_t} INTERFACE_LINK_LIBRARIES)
    if(_l)
      list(APPEND _libs ${_l})
    endif()
    list(APPEND _todo ${_libs})
  endwhile()
  set(${var} ${_seen} PARENT_SCOPE)
endfunction()

# rv_precompile_headers(): gives every compiled target of this build that
# links Qt's widgets the precompiled header of its kind. Called once, after
# every target is defined.
function(rv_precompile_headers)
  if(NOT RV_PCH OR RV_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  rv_all_targets(_all)
  foreach(t ${_all})
    get_target_property(_type ${t} TYPE)
    if(NOT _type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    # Hidden symbols are a flag of their own; those few plug-ins parse their headers themselves.
    get_target_property(_vis ${t} CXX_VISIBILITY_PRESET)
    if(_vis)
      continue()
    endif()
    rv_linked_closure(${t} _linked)
    if(NOT "Qt6::Widgets" IN_LIST _linked)
      continue()
    endif()
    get_target_property(_opts ${t} COMPILE_OPTIONS)
    if(NOT _opts MATCHES "-O0")
      continue()
    endif()
    set(_kind unoptimised)
    if("GTest::gtest" IN_LIST _linked)
      set(_kind ${_kind}_gtest)
    endif()
    if(NOT DEFINED _host_${_kind})
      set(_host_${_kind} ${t})
      set(_headers ${RV_PCH_HEADERS})
      if(_kind MATCHES "_gtest$")
        list(APPEND _headers <gtest/gtest.h>)
      endif()
      target_precompile_headers(${t} PRIVATE ${_headers})
    else()
      set_property(TARGET ${t} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${_host_${_kind}})
    endif()
  endforeach()
endfunction()
