# The X11 window in this process against the loaded bundle, on a private Xvfb; `vostral panel` draws the
# pictures the window is compared with.
target_link_libraries(${name} PRIVATE zur_ui_x11 PkgConfig::X11 PkgConfig::CAIRO)
add_dependencies(${name} vostral)
target_compile_definitions(${name} PRIVATE VOSTRAL_CLI="$<TARGET_FILE:vostral>")
