# The member windows read a power class's measurement type (which quantity it
# ranks by) from the engine's power-class rules.
target_link_libraries(varnaby_competition_ui PUBLIC varnaby_engine)
