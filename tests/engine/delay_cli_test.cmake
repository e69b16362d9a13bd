# The live measurement runs through the tests' private sound server.
list(APPEND TEST_PROPERTIES FIXTURES_REQUIRED pulse RESOURCE_LOCK pulse_server)
target_compile_definitions(${TEST_TARGET} PRIVATE VARNABY_PULSE_TEST_DIR="${CMAKE_BINARY_DIR}/pulse-test")
add_dependencies(${TEST_TARGET} varnaby-cli)
# It plays and records in real time: beside the rest of the suite on a small
# machine the recording can slip, so these tests run on their own.
list(APPEND TEST_PROPERTIES RUN_SERIAL TRUE)
