# Build helpers shared by every subsystem.
#
# Sources are found by glob (CONFIGURE_DEPENDS) so that adding a file to a
# subsystem never needs an edit of a shared list. A folder may carry extra
# *.cmake files that add link libraries, generated sources or test properties.

# Ninja's AUTOGEN step re-runs moc only when its recorded inputs change; a
# header added by glob is not among them, so a new Q_OBJECT class would link
# without its meta-object code. Dropping the step's stamp at every configure
# (which a new file triggers) makes moc look at the whole list again.
function(varnaby_refresh_autogen target)
  get_target_property(bindir ${target} BINARY_DIR)
  file(REMOVE ${bindir}/${target}_autogen/timestamp)
endfunction()

# varnaby_subsystem(<name> [WIDGETS] [LINKS libs...])
#   Builds the static library varnaby_<name> from src/<name> (every .cpp below
#   it except the ui/ folder) and, when src/<name>/ui exists, varnaby_<name>_ui
#   from that folder, the only part allowed to link Qt Widgets.
function(varnaby_subsystem name)
  cmake_parse_arguments(ARG "WIDGETS" "" "LINKS;UI_LINKS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE all_src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  set(core_src "")
  set(ui_src "")
  foreach(f IN LISTS all_src)
    if(f MATCHES "/ui/")
      list(APPEND ui_src ${f})
    else()
      list(APPEND core_src ${f})
    endif()
  endforeach()
  if(NOT core_src)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/empty_${name}.cpp "// placeholder\n")
    set(core_src ${CMAKE_CURRENT_BINARY_DIR}/empty_${name}.cpp)
  endif()
  set(lib varnaby_${name})
  add_library(${lib} STATIC ${core_src})
  target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${lib} PUBLIC ${ARG_LINKS})
  varnaby_refresh_autogen(${lib})
  if(ARG_WIDGETS)
    target_link_libraries(${lib} PUBLIC Qt6::Widgets)
  endif()
  if(ui_src)
    add_library(${lib}_ui STATIC ${ui_src})
    target_include_directories(${lib}_ui PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${lib}_ui PUBLIC ${lib} Qt6::Widgets ${ARG_UI_LINKS})
    varnaby_refresh_autogen(${lib}_ui)
  endif()
  # Optional per-subsystem additions (link libraries, definitions).
  file(GLOB extras CONFIGURE_DEPENDS ${dir}/*.cmake)
  foreach(x IN LISTS extras)
    include(${x})
  endforeach()
endfunction()

# varnaby_test_dir(<subsystem>)
#   Every tests/<subsystem>/*_test.cpp becomes its own GoogleTest executable
#   test_<subsystem>_<stem>, linked with the whole station and the support
#   library. A file <stem>.cmake beside it may append to TEST_PROPERTIES
#   (for example FIXTURES_REQUIRED) or link extra targets to TEST_TARGET; it
#   must not add a second ENVIRONMENT (a list would be split apart).
#   Other *.cmake files in the folder are included once (fixtures, helper
#   libraries such as a fake vendor library).
function(varnaby_test_dir sub)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${dir}/*.cmake)
  foreach(h IN LISTS helpers)
    get_filename_component(hstem ${h} NAME_WE)
    if(NOT EXISTS ${dir}/${hstem}.cpp)
      include(${h})
    endif()
  endforeach()
  foreach(t IN LISTS tests)
    get_filename_component(stem ${t} NAME_WE)
    set(TEST_TARGET test_${sub}_${stem})
    add_executable(${TEST_TARGET} ${t})
    target_link_libraries(${TEST_TARGET} PRIVATE varnaby_testsupport)
    varnaby_refresh_autogen(${TEST_TARGET})
    # One environment entry only: the discovery script splits a list into
    # separate properties. Tests find the build and source folders through
    # compile definitions of the support library instead.
    set(TEST_PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    if(EXISTS ${dir}/${stem}.cmake)
      include(${dir}/${stem}.cmake)
    endif()
    gtest_discover_tests(${TEST_TARGET}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX "${sub}."
      PROPERTIES ${TEST_PROPERTIES})
  endforeach()
endfunction()
