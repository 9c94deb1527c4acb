# The meter is part of the command-line host.
target_link_libraries(${name} PRIVATE vostral_cli)
