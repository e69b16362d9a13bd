# The live measurement runs through the tests' private sound server.
list(APPEND TEST_PROPERTIES FIXTURES_REQUIRED pulse RESOURCE_LOCK pulse_server)
target_compile_definitions(${TEST_TARGET} PRIVATE VARNABY_PULSE_TEST_DIR="${CMAKE_BINARY_DIR}/pulse-test")
add_dependencies(${TEST_TARGET} varnaby-cli)
