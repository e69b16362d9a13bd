# A small test-only window that opens the member forms over the event
# database of $VARNABY_HOME, so that the end-to-end test can drive them before
# (and apart from) the event window.
add_executable(memberforms-host ${dir}/hosts/memberforms_host.cpp)
target_link_libraries(memberforms-host PRIVATE varnaby_competition_ui varnaby_core_ui)
varnaby_refresh_autogen(memberforms-host)
