# Test-only host programs: a window that opens one view of the station over
# the files of $VARNABY_HOME, for end-to-end tests of that view alone. Built
# with the tests, never installed.
add_executable(standings_host ${dir}/hosts/standings_host.cpp)
target_link_libraries(standings_host PRIVATE varnaby_competition_ui varnaby_core_ui)
varnaby_refresh_autogen(standings_host)
add_dependencies(standings_host varnaby_resources)
