# `vostral panel` as a user runs it.
add_dependencies(${name} vostral)
target_compile_definitions(${name} PRIVATE VOSTRAL_CLI="$<TARGET_FILE:vostral>")
target_link_libraries(${name} PRIVATE PkgConfig::SNDFILE)
