# Build helpers shared by every module.

# lumo_unity_build(TARGET [ALONE file...])
# With LUMO_UNITY_BUILD on (CI builds so), the target's sources compile in
# batches of LUMO_UNITY_BATCH_SIZE files, one translation unit per batch, so
# the headers they share are read once per batch. A file listed after ALONE
# (relative to the calling folder) compiles on its own: it defines a helper in
# an anonymous namespace, or a static function, under a name that another
# file of the target uses for its own. Off, nothing changes.
option(LUMO_UNITY_BUILD "Compile the libraries in batches of sources (unity build)" OFF)
set(LUMO_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")
function(lumo_unity_build TARGET)
  cmake_parse_arguments(U "" "" "ALONE" ${ARGN})
  if(NOT LUMO_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${TARGET} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${LUMO_UNITY_BATCH_SIZE})
  # The compiler takes a source included into a batch for a header, and warns
  # when a class of it holds a type of the file's anonymous namespace.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${TARGET} PRIVATE -Wno-subobject-linkage)
  endif()
  if(U_ALONE)
    set_source_files_properties(${U_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# With LUMO_UNITY_BUILD on, the plug-in libraries share one precompiled
# header: the standard library parts and the core's plug-in headers that
# nearly all of them include, which were about half of each plug-in unit's
# compile time. It is built once, by the target lumo_plugin_pch, with the plug-ins' own
# flags (position-independent, hidden visibility), so a library with other
# language flags (another -O, sanitizer checks switched off) must not reuse
# it. lumo_plugin_pch(TARGET) gives it to a static library of plug-in code
# built with those flags. A plain build keeps every file complete by itself.
set(LUMO_PLUGIN_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <limits> <memory> <mutex>
  <new> <stdexcept> <string> <thread> <utility> <vector>
  [["lumo/context.h"]] [["lumo/framedata.h"]] [["lumo/light.h"]] [["lumo/lumoplugin.h"]] [["lumo/params.h"]]
  [["lumo/progress.h"]] [["lumo/renderer.h"]] [["lumo/sequencedata.h"]] [["lumo/shade.h"]] [["lumo/shadedata.h"]]
  [["sdk/plugin.h"]])
function(lumo_plugin_pch TARGET)
  if(NOT LUMO_UNITY_BUILD)
    return()
  endif()
  if(NOT TARGET lumo_plugin_pch)
    set(src ${CMAKE_BINARY_DIR}/lumo_plugin_pch.cpp)
    if(NOT EXISTS ${src})
      file(WRITE ${src} "// Builds the plug-ins' precompiled header.\n")
    endif()
    add_library(lumo_plugin_pch OBJECT ${src})
    target_link_libraries(lumo_plugin_pch PRIVATE lumosdk lumo)
    set_target_properties(lumo_plugin_pch PROPERTIES
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
    target_precompile_headers(lumo_plugin_pch PRIVATE ${LUMO_PLUGIN_PCH_HEADERS})
  endif()
  target_precompile_headers(${TARGET} REUSE_FROM lumo_plugin_pch)
endfunction()

# lumo_add_plugin(NAME SOURCES ... [LIBS ...])
# A renderer plug-in library: lumo_<NAME>.so in <build>/LumoPlugins, hidden
# visibility, and only getLibDesc exported. The global property
# LUMO_PLUGIN_TARGETS lists every such target.
function(lumo_add_plugin NAME)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT P_SOURCES)
    set(P_SOURCES ${P_UNPARSED_ARGUMENTS})
  endif()
  set(target lumo_${NAME})
  add_library(${target} MODULE ${P_SOURCES})
  set_property(GLOBAL APPEND PROPERTY LUMO_PLUGIN_TARGETS ${target})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME lumo_${NAME}
    LIBRARY_OUTPUT_DIRECTORY ${LUMO_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin.map)
  # A library names every library it needs. Not under clang's sanitizers:
  # their run-time library is linked into programs only, and libraries find
  # its functions there when loaded.
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT lumo_sanitize MATCHES "^(off|no|false|0|)$"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  target_link_libraries(${target} PRIVATE lumosdk lumo ${P_LIBS})
  lumo_plugin_pch(${target})
endfunction()

# lumo_add_test_plugin(NAME OUTDIR SOURCES ...)
# Like lumo_add_plugin, for fixture libraries that tests load from their own folder.
function(lumo_add_test_plugin NAME OUTDIR)
  set(target ${NAME})
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${OUTDIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin.map)
  target_link_libraries(${target} PRIVATE lumosdk lumo)
endfunction()

# lumo_add_tests(MODULE LIBS ... [EXTRA_SOURCES ...])
# The GoogleTest programs of the calling module, from its tests/*_test.cpp.
# The label comes from the file name: *_slow_test.cpp -> slow,
# *_gui_test.cpp -> gui, *_render_test.cpp -> render, anything else -> unit.
# Window (gui) programs get the main of the window-test kit (lumo_guitest,
# core/gui/testkit/guitest.h) in place of GoogleTest's.
#
# Every file compiles into an object library named <MODULE>_<file name>
# (lumo_dmc_test for platform/lumo/tests/dmc_test.cpp): that is the target to
# give a file's own libraries, definitions and dependencies, and they reach
# the program it is linked into. The files of one label are linked into one
# program, <MODULE>_tests_<label>, so link time does not grow with the number
# of files; a file that replaces the global operator new gets a program of its
# own, <MODULE>_tests_<file name without _test>, so the other tests keep the
# standard allocator. Each test case stays a test of its own for CTest, named
# <MODULE>.<Suite>.<Case>. The files of one program share a namespace: keep
# a file's helpers and fixtures in an anonymous namespace.
#
# The target tests-<label> builds every program of that label (and what they
# depend on), for builds that run only some labels. Unit and window (gui)
# test files compile without optimisation (LUMO_UNIT_TEST_FLAGS): the work of
# a window test is in the code under test, and its files, heavy with the
# toolkit's inline code, took five times as long to compile at -O1. The
# slow ones keep the flags of the build, since they run long in their own
# code; the render ones take LUMO_RENDER_TEST_FLAGS (none by default). CI's
# sanitizer builds give them -O0: their renders run in the libraries, which
# keep the build's flags, and a render test file then compiles in a third to
# a sixth of its time at -O1 while its cases run about as long. A file whose
# own code does the heavy work (a reference path tracer) is named OPTIMISED
# in lumo_add_tests and keeps the build's flags.
#
# With LUMO_UNITY_BUILD on, the files of a program compile in batches of
# LUMO_UNITY_TEST_BATCH_SIZE, one translation unit each (cmake/LumoTestBatch.cmake
# writes them), which costs a fraction of compiling them one by one. Each
# file's code goes into a namespace of its own there, so keep it free of what
# cannot live in a namespace (specialisations in namespace std, definitions
# of functions that a header declares at global scope) and of macros that a
# neighbour could define differently. The per-file targets stay for their
# settings: a batch takes the definitions, include directories, options,
# libraries and dependencies of all its files.
#
# LUMO_TEST_FILTER, when set, keeps only the test files whose target name
# matches it (a regular expression): the sanitizer builds of CI use it to build
# only the tests they run.
set(LUMO_UNIT_TEST_FLAGS "-O0" CACHE STRING "Extra compile flags of unit- and gui-labelled test files")
set(LUMO_RENDER_TEST_FLAGS "" CACHE STRING "Extra compile flags of render-labelled test files")
set(LUMO_TEST_FILTER "" CACHE STRING "Regular expression: build only the test files whose target name matches")
# LUMO_TEST_SHARDS, when above 0, registers each test program with CTest as
# that many shards (at most one per test file, except for slow programs), each
# running its share of the program's cases in one process, in place of one
# process per case. Starting a large sanitizer-instrumented program costs
# seconds, so CI runs its builds this way; per-case registration stays the
# default, for `ctest -R Suite.Case`.
set(LUMO_TEST_SHARDS 0 CACHE STRING "Run each test program as this many CTest shards (0: one CTest test per case)")
set(LUMO_UNITY_TEST_BATCH_SIZE 8 CACHE STRING "Test files per translation unit of a unity build")

# The precompiled test header of one label: GoogleTest and the standard
# library parts tests use, compiled once with the flags of that label.
function(_lumo_test_pch label)
  # "render_optimised": the render files named OPTIMISED, which keep the
  # build's own flags.
  set(target lumo_test_pch_${label})
  if(TARGET ${target})
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/lumo_test_pch.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Builds the precompiled test header.\n")
  endif()
  add_library(${target} OBJECT ${src})
  target_link_libraries(${target} PRIVATE GTest::gtest Threads::Threads)
  if(label MATCHES "^(unit|gui)$")
    target_compile_options(${target} PRIVATE ${LUMO_UNIT_TEST_FLAGS})
  endif()
  if(label STREQUAL "render")
    target_compile_options(${target} PRIVATE ${LUMO_RENDER_TEST_FLAGS})
  endif()
  target_compile_options(${target} PRIVATE ${LUMO_TEST_SANITIZE_FLAGS})
  target_precompile_headers(${target} PRIVATE
    <gtest/gtest.h> <algorithm> <array> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <set> <sstream> <string> <thread>
    <unordered_map> <utility> <vector>)
endfunction()

# Build-order dependencies given to a test file's target (a fixture library,
# a tool the test runs) must hold for its program: an object library passes on
# its libraries but not those. Copied once every directory is read.
function(_lumo_test_dependencies)
  get_property(objects GLOBAL PROPERTY LUMO_TEST_OBJECTS)
  foreach(object ${objects})
    get_property(deps TARGET ${object} PROPERTY MANUALLY_ADDED_DEPENDENCIES)
    get_property(program TARGET ${object} PROPERTY LUMO_TEST_PROGRAM)
    if(deps)
      add_dependencies(${program} ${deps})
    endif()
  endforeach()
  if(LUMO_UNITY_BUILD)
    get_property(programs GLOBAL PROPERTY LUMO_TEST_PROGRAMS)
    foreach(program ${programs})
      _lumo_test_batches(${program})
    endforeach()
  endif()
endfunction()

# Links the files of a test program in batches (see lumo_add_tests).
function(_lumo_test_batches program)
  get_property(objects TARGET ${program} PROPERTY LUMO_TEST_FILE_TARGETS)
  list(LENGTH objects count)
  if(count LESS 2)
    target_link_libraries(${program} PRIVATE ${objects})
    return()
  endif()
  list(SORT objects)
  # One batch holds files of one precompiled header's flavour.
  set(flavours)
  foreach(object ${objects})
    get_property(pch TARGET ${object} PROPERTY LUMO_TEST_PCH)
    list(APPEND flavours ${pch})
    list(APPEND objects_${pch} ${object})
  endforeach()
  list(REMOVE_DUPLICATES flavours)
  set(batch 0)
  foreach(label ${flavours})
    set(objects ${objects_${label}})
    while(objects)
      list(LENGTH objects left)
      set(take ${LUMO_UNITY_TEST_BATCH_SIZE})
      if(take GREATER left)
        set(take ${left})
      endif()
      list(SUBLIST objects 0 ${take} members)
      if(take LESS left)
        list(SUBLIST objects ${take} -1 objects)
      else()
        set(objects)
      endif()
      set(target ${program}_batch${batch})
      set(out ${CMAKE_BINARY_DIR}/test_batches/${target}.cpp)
      set(files)
      set(quote_dirs)
      foreach(member ${members})
        get_property(src TARGET ${member} PROPERTY SOURCES)
        get_property(dir TARGET ${member} PROPERTY SOURCE_DIR)
        foreach(f ${src})
          if(NOT IS_ABSOLUTE ${f})
            set(f ${dir}/${f})
          endif()
          list(APPEND files ${f})
          # A file's own folder, where its "quoted" includes are looked up first.
          get_filename_component(f_dir ${f} DIRECTORY)
          list(APPEND quote_dirs ${f_dir})
        endforeach()
      endforeach()
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DFILES=${files}" -P ${PROJECT_SOURCE_DIR}/cmake/LumoTestBatch.cmake
        DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/LumoTestBatch.cmake
        COMMENT "Batching test files into ${target}.cpp" VERBATIM)
      add_library(${target} OBJECT ${out})
      foreach(member ${members})
        foreach(prop COMPILE_DEFINITIONS INCLUDE_DIRECTORIES COMPILE_OPTIONS)
          get_property(values TARGET ${member} PROPERTY ${prop})
          if(values)
            set_property(TARGET ${target} APPEND PROPERTY ${prop} ${values})
          endif()
        endforeach()
        get_property(libs TARGET ${member} PROPERTY LINK_LIBRARIES)
        target_link_libraries(${target} PUBLIC ${libs})
        get_property(deps TARGET ${member} PROPERTY MANUALLY_ADDED_DEPENDENCIES)
        if(deps)
          add_dependencies(${target} ${deps})
        endif()
      endforeach()
      foreach(prop COMPILE_DEFINITIONS INCLUDE_DIRECTORIES COMPILE_OPTIONS)
        get_property(values TARGET ${target} PROPERTY ${prop})
        list(REMOVE_DUPLICATES values)
        set_property(TARGET ${target} PROPERTY ${prop} ${values})
      endforeach()
      # The #line directives name each file as the original: the compiler then
      # takes the file's anonymous-namespace fixtures, used as bases of its
      # tests, for types of a header.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
      endif()
      list(REMOVE_DUPLICATES quote_dirs)
      foreach(d ${quote_dirs})
        target_compile_options(${target} PRIVATE "SHELL:-iquote ${d}")
      endforeach()
      target_precompile_headers(${target} REUSE_FROM lumo_test_pch_${label})
      target_link_libraries(${program} PRIVATE ${target})
      math(EXPR batch "${batch} + 1")
    endwhile()
  endforeach()
endfunction()

function(lumo_add_tests MODULE)
  if(NOT LUMO_BUILD_TESTS)
    return()
  endif()
  get_property(deferred GLOBAL PROPERTY LUMO_TEST_DEPENDENCIES_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY LUMO_TEST_DEPENDENCIES_DEFERRED ON)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _lumo_test_dependencies)
  endif()
  cmake_parse_arguments(T "" "" "LIBS;EXTRA_SOURCES;OPTIMISED" ${ARGN})
  # OPTIMISED: render test files (names without _render_test) whose own code
  # does the heavy work, a reference path tracer: they keep the build's
  # flags, not LUMO_RENDER_TEST_FLAGS.
  string(REPLACE ";" "|" optimised "${T_OPTIMISED}")
  if(NOT optimised)
    set(optimised "-")
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  set(programs)
  foreach(src ${test_sources})
    get_filename_component(base ${src} NAME_WE)
    set(label unit)
    if(base MATCHES "_slow_test$")
      set(label slow)
    elseif(base MATCHES "_gui_test$")
      set(label gui)
    elseif(base MATCHES "_render_test$")
      set(label render)
    endif()
    set(object ${MODULE}_${base})
    if(LUMO_TEST_FILTER AND NOT object MATCHES "${LUMO_TEST_FILTER}")
      continue()
    endif()
    if(LUMO_UNITY_BUILD)
      # Compiled in a batch (see _lumo_test_batches); kept for its settings.
      add_library(${object} OBJECT EXCLUDE_FROM_ALL ${src})
    else()
      add_library(${object} OBJECT ${src})
    endif()
    target_link_libraries(${object} PUBLIC ${T_LIBS} GTest::gtest Threads::Threads)
    target_compile_definitions(${object} PRIVATE
      LUMO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      LUMO_BUILD_DIR="${CMAKE_BINARY_DIR}"
      LUMO_PLUGIN_DIR="${LUMO_PLUGIN_DIR}")
    target_include_directories(${object} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    # The precompiled header's flavour, which a batch's files share.
    set(pch ${label})
    if(label STREQUAL "render" AND LUMO_RENDER_TEST_FLAGS AND base MATCHES "^(${optimised})_render_test$")
      set(pch render_optimised)
    endif()
    if(label MATCHES "^(unit|gui)$")
      target_compile_options(${object} PRIVATE ${LUMO_UNIT_TEST_FLAGS})
    endif()
    if(pch STREQUAL "render")
      target_compile_options(${object} PRIVATE ${LUMO_RENDER_TEST_FLAGS})
    endif()
    target_compile_options(${object} PRIVATE ${LUMO_TEST_SANITIZE_FLAGS})
    _lumo_test_pch(${pch})
    target_precompile_headers(${object} REUSE_FROM lumo_test_pch_${pch})
    set_property(TARGET ${object} PROPERTY LUMO_TEST_PCH ${pch})

    # A replaced global allocator would be every test's allocator.
    file(STRINGS ${src} replaces_new REGEX "^[^/]*[ *]operator new(\\[\\])? *\\(")
    if(replaces_new)
      string(REGEX REPLACE "_test$" "" name ${base})
      set(program ${MODULE}_tests_${name})
    else()
      set(program ${MODULE}_tests_${label})
    endif()
    if(NOT TARGET ${program})
      add_executable(${program} ${T_EXTRA_SOURCES})
      if(label STREQUAL "gui")
        # The window-test kit's main starts the toolkit (core/gui/testkit).
        target_link_libraries(${program} PRIVATE lumo_guitest)
      else()
        target_link_libraries(${program} PRIVATE GTest::gtest_main)
      endif()
      set_property(TARGET ${program} PROPERTY LUMO_TEST_LABEL ${label})
      list(APPEND programs ${program})
      set_property(GLOBAL APPEND PROPERTY LUMO_TEST_PROGRAMS ${program})
      if(NOT TARGET tests-${label})
        add_custom_target(tests-${label})
      endif()
      add_dependencies(tests-${label} ${program})
    endif()
    if(LUMO_UNITY_BUILD)
      set_property(TARGET ${program} APPEND PROPERTY LUMO_TEST_FILE_TARGETS ${object})
    else()
      target_link_libraries(${program} PRIVATE ${object})
    endif()
    set_property(TARGET ${program} APPEND PROPERTY LUMO_TEST_FILES ${base})
    set_property(TARGET ${object} PROPERTY LUMO_TEST_PROGRAM ${program})
    set_property(GLOBAL APPEND PROPERTY LUMO_TEST_OBJECTS ${object})
  endforeach()

  foreach(program ${programs})
    get_property(label TARGET ${program} PROPERTY LUMO_TEST_LABEL)
    if(LUMO_TEST_SHARDS GREATER 0)
      # One shard per file at most, except for slow tests, whose few long
      # cases are better spread over every shard.
      get_property(files TARGET ${program} PROPERTY LUMO_TEST_FILES)
      list(LENGTH files shards)
      if(shards GREATER LUMO_TEST_SHARDS OR label STREQUAL "slow")
        set(shards ${LUMO_TEST_SHARDS})
      endif()
      math(EXPR last "${shards} - 1")
      # CTest starts the costlier tests first; a build folder's first run
      # (CI's) has no timings of its own yet, so the long labels go first
      # and no long shard is left to run alone at the end.
      set(cost 1)
      if(label STREQUAL "render")
        set(cost 20)
      elseif(label STREQUAL "slow")
        set(cost 10)
      endif()
      foreach(shard RANGE ${last})
        math(EXPR number "${shard} + 1")
        set(name ${program}.${number}of${shards})
        add_test(NAME ${name} COMMAND ${program}
          WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 900 COST ${cost}
          ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
      endforeach()
    else()
      gtest_discover_tests(${program}
        TEST_PREFIX "${MODULE}."
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${label} TIMEOUT 600)
    endif()
  endforeach()
endfunction()

# lumo_module_sources(VAR) - all src/*.cpp of the calling module.
macro(lumo_module_sources VAR)
  file(GLOB ${VAR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
endmacro()
