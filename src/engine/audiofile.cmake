# Audio files (WAV, RF64, W64, AIFF, FLAC) are read through libsndfile.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
target_link_libraries(varnaby_engine PUBLIC PkgConfig::SNDFILE)
# The sample conversion loops are written to be vectorised; -O2 of GCC does
# not try.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/audiofile.cpp APPEND PROPERTY COMPILE_OPTIONS -O3)
endif()
