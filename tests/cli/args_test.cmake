# The option reader is tested in-process: the registry and its parser are
# compiled into the test beside two commands of the test's own.
target_sources(${TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tools/cli/cliregistry.cpp
  ${PROJECT_SOURCE_DIR}/tools/cli/clidoc.cpp)
target_include_directories(${TEST_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tools/cli)
