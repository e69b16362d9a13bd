# A stand-in for the DAQ board library: a shared library exporting the same
# eight entry points, with boards, errors and the scan's progress scripted
# (FakeDaqScript / the FAKEDAQ_SCRIPT file, FakeDaqAdvance). Tests load it
# through the station's run-time loader exactly as they would load the real one.
add_library(varnaby_fakedaq SHARED ${CMAKE_CURRENT_LIST_DIR}/fakedaq/fakedaq.cpp)
target_include_directories(varnaby_fakedaq PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fakedaq)
set_target_properties(varnaby_fakedaq PROPERTIES CXX_VISIBILITY_PRESET hidden OUTPUT_NAME fakedaq)
