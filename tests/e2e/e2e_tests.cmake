# Every tests/e2e/<name>_e2e.py is a CTest test "e2e.<name>": the real station
# under Xvfb, driven through the accessibility tree by station.py's runner.
# Debian's own python3 is used: python3-pyatspi lives there.
file(GLOB e2e_tests CONFIGURE_DEPENDS ${dir}/*_e2e.py)
foreach(t IN LISTS e2e_tests)
  get_filename_component(stem ${t} NAME_WE)
  string(REGEX REPLACE "_e2e$" "" e2e_name ${stem})
  add_test(NAME e2e.${e2e_name} COMMAND /usr/bin/python3 ${dir}/station.py ${t})
  set_tests_properties(e2e.${e2e_name} PROPERTIES
    ENVIRONMENT "VARNABY_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    TIMEOUT 300 LABELS e2e SKIP_RETURN_CODE 77)
endforeach()
