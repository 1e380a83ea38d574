# Build helpers shared by every module.

# lumo_add_plugin(NAME SOURCES ... [LIBS ...])
# A renderer plug-in library: lumo_<NAME>.so in <build>/LumoPlugins, hidden
# visibility, and only getLibDesc exported.
function(lumo_add_plugin NAME)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT P_SOURCES)
    set(P_SOURCES ${P_UNPARSED_ARGUMENTS})
  endif()
  set(target lumo_${NAME})
  add_library(${target} MODULE ${P_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME lumo_${NAME}
    LIBRARY_OUTPUT_DIRECTORY ${LUMO_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin.map
    -Wl,--no-undefined)
  target_link_libraries(${target} PRIVATE lumosdk lumo ${P_LIBS})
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

# lumo_add_tests(MODULE LIBS ...)
# One GoogleTest program per tests/*_test.cpp of the calling module. The label
# comes from the file name: *_slow_test.cpp -> slow, *_gui_test.cpp -> gui,
# *_render_test.cpp -> render, anything else -> unit.
function(lumo_add_tests MODULE)
  if(NOT LUMO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(src ${test_sources})
    get_filename_component(base ${src} NAME_WE)
    set(target ${MODULE}_${base})
    add_executable(${target} ${src} ${T_EXTRA_SOURCES})
    target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    target_compile_definitions(${target} PRIVATE
      LUMO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      LUMO_BUILD_DIR="${CMAKE_BINARY_DIR}"
      LUMO_PLUGIN_DIR="${LUMO_PLUGIN_DIR}")
    set(label unit)
    if(base MATCHES "_slow_test$")
      set(label slow)
    elseif(base MATCHES "_gui_test$")
      set(label gui)
    elseif(base MATCHES "_render_test$")
      set(label render)
    endif()
    gtest_discover_tests(${target}
      TEST_PREFIX "${MODULE}."
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${label} TIMEOUT 600)
  endforeach()
endfunction()

# lumo_module_sources(VAR) - all src/*.cpp of the calling module.
macro(lumo_module_sources VAR)
  file(GLOB ${VAR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
endmacro()
