# Where the installation keeps read-only resources, for StationDir's lookup.
# Only the one file that looks needs the paths, so a change of prefix does not
# rebuild the whole station.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/stationdir.cpp PROPERTIES COMPILE_DEFINITIONS
  "VARNABY_DATADIR_FROM_BINDIR=\"${VARNABY_DATADIR_FROM_BINDIR}\";VARNABY_INSTALL_DATADIR=\"${CMAKE_INSTALL_FULL_DATADIR}\"")
