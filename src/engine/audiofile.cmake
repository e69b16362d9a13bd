# Audio files (WAV, RF64, W64, AIFF, FLAC) are read through libsndfile.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
target_link_libraries(varnaby_engine PUBLIC PkgConfig::SNDFILE)
