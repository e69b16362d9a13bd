add_dependencies(${TEST_TARGET} varnaby-cli)
