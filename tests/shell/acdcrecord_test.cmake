# The event run goes against the simulated Tamsel unit.
add_dependencies(${TEST_TARGET} tamsel-sim)
