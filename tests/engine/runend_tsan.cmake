# The run-end tests once more under ThreadSanitizer: the engine's sources are
# compiled into this program with -fsanitize=thread (the rest of the station
# links uninstrumented), so a data race or a lock taken twice by one thread in
# the measurement thread, its views or its sources fails the test.
# VARNABY_TSAN=OFF leaves it out (e.g. a compiler without the runtime).
option(VARNABY_TSAN "Build the ThreadSanitizer run of the engine's thread tests" ON)
if(VARNABY_TSAN AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT VARNABY_FUZZ)
  file(GLOB engine_tsan_src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/engine/*.cpp)
  add_executable(test_engine_runend_tsan ${CMAKE_CURRENT_SOURCE_DIR}/engine/runend_test.cpp ${engine_tsan_src})
  set_target_properties(test_engine_runend_tsan PROPERTIES AUTOMOC ON)
  target_compile_options(test_engine_runend_tsan PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(test_engine_runend_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(test_engine_runend_tsan PRIVATE varnaby_testsupport)
  add_test(NAME engine.runend_tsan COMMAND test_engine_runend_tsan)
  set_tests_properties(engine.runend_tsan PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 report_signal_unsafe=0"
    TIMEOUT 240)
endif()
