# The fit cases run against the simulated Tamsel unit.
add_dependencies(${TEST_TARGET} tamsel-sim)
