# The private sound server of the tests: started once before the first test
# that needs it and stopped after the last (CTest fixture "pulse"). Tests
# that use it also take the lock "pulse_server": they share its endpoints,
# FIFOs and volumes.
set(VARNABY_PULSE_TEST_DIR ${CMAKE_BINARY_DIR}/pulse-test)
add_test(NAME devices.pulse_server_start
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/pulse-test-server start ${VARNABY_PULSE_TEST_DIR})
set_tests_properties(devices.pulse_server_start PROPERTIES FIXTURES_SETUP pulse TIMEOUT 30)
add_test(NAME devices.pulse_server_stop
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/pulse-test-server stop ${VARNABY_PULSE_TEST_DIR})
set_tests_properties(devices.pulse_server_stop PROPERTIES FIXTURES_CLEANUP pulse TIMEOUT 30)
