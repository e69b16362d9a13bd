# Two hours of audio pass through the whole engine: give it time on a busy machine.
list(APPEND TEST_PROPERTIES TIMEOUT 1500)
