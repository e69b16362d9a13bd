# The DAQ tests load the fake board library at run time and run varnaby-cli.
add_dependencies(${TEST_TARGET} varnaby_fakedaq varnaby-cli)
target_compile_definitions(${TEST_TARGET} PRIVATE FAKEDAQ_PATH="$<TARGET_FILE:varnaby_fakedaq>")
target_include_directories(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/devices/fakedaq)
