# The device adapters run against the simulated Tamsel unit and the fake DAQ
# board library.
add_dependencies(${TEST_TARGET} tamsel-sim varnaby_fakedaq)
target_compile_definitions(${TEST_TARGET} PRIVATE FAKEDAQ_PATH="$<TARGET_FILE:varnaby_fakedaq>")
target_include_directories(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/devices/fakedaq)
