# `vostral live` on a dummy JACK server and a private Xvfb.
target_link_libraries(${name} PRIVATE zur_foundation PkgConfig::X11)
add_dependencies(${name} vostral vostral_editor)
target_compile_definitions(${name} PRIVATE VOSTRAL_CLI="$<TARGET_FILE:vostral>")
